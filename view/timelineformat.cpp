/*
 * Formats recording times and bytes for the timeline. secondOf splits microseconds into a whole
 * second and a fraction that is never negative, so the date and clock part come from QDateTime in
 * local time and the microseconds are added as six digits. sinceMark works on the magnitude and
 * prints the sign apart; hexDump builds one fixed-width line per 16 bytes.
 */
#include "timelineformat.h"

#include "epochclock.h"

#include <QDateTime>

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;

// Whole seconds rounded down and the microseconds past them, for times
// before the epoch too.
QDateTime secondOf(qint64 micros, qint64 *fraction) {
  qint64 seconds = micros / kMicrosPerSecond;
  *fraction = micros % kMicrosPerSecond;
  // Integer division truncates toward zero, so a time before the epoch gives a negative remainder.
  // Example: -1 µs gives seconds 0 and fraction -1, which become second -1 and fraction 999999.
  if (*fraction < 0) {
    *fraction += kMicrosPerSecond;
    --seconds;
  }
  return QDateTime::fromSecsSinceEpoch(seconds);
}

QString sixDigits(qint64 fraction) {
  return QString("%1").arg(fraction, 6, 10, QChar('0'));
}

} // namespace

QString TimelineFormat::timeOfDay(qint64 micros) {
  qint64 fraction = 0;
  const QDateTime second = secondOf(micros, &fraction);
  return second.toString("hh:mm:ss.") + sixDigits(fraction);
}

QString TimelineFormat::fullTime(qint64 micros) {
  qint64 fraction = 0;
  const QDateTime second = secondOf(micros, &fraction);
  return second.toString("dddd yyyy-MM-dd hh:mm:ss.") + sixDigits(fraction) + " local time\n" +
         QString::fromLatin1(EpochClock::toIso(micros));
}

QString TimelineFormat::sinceMark(qint64 micros) {
  const QChar sign = micros < 0 ? '-' : '+';
  const qint64 size = micros < 0 ? -micros : micros;
  // Example: 12345 µs gives "12.345 ms"; from 10 s on the amount is in seconds with six decimals.
  const QString amount =
      size < 10 * kMicrosPerSecond
          ? QString("%1.%2 ms").arg(size / 1000).arg(size % 1000, 3, 10, QChar('0'))
          : QString("%1.%2 s").arg(size / kMicrosPerSecond).arg(sixDigits(size % kMicrosPerSecond));
  return sign + amount + " from the marked row";
}

QString TimelineFormat::hexDump(QByteArrayView bytes) {
  static const char digits[] = "0123456789ABCDEF";
  // Offset, two spaces, 16 × "XX " plus the middle gap, a space, the text.
  constexpr int kTextColumn = 8 + 2 + kDumpWidth * 3 + 1 + 1;
  QString out;
  out.reserve((bytes.size() / kDumpWidth + 1) * (kTextColumn + kDumpWidth + 1));
  for (qsizetype line = 0; line < bytes.size(); line += kDumpWidth) {
    QString hex = QString("%1  ").arg(line, 8, 16, QChar('0')).toUpper();
    QString text;
    for (qsizetype i = line; i < qMin(line + kDumpWidth, bytes.size()); ++i) {
      const auto byte = quint8(bytes[i]);
      hex += QChar(digits[byte >> 4]);
      hex += QChar(digits[byte & 15]);
      // After the eighth byte of a line (index 7) a second space opens the middle gap.
      hex += (i - line == kDumpWidth / 2 - 1) ? "  " : " ";
      text += byte >= 0x20 && byte < 0x7f ? QChar(byte) : QChar('.');
    }
    // Padding to kTextColumn keeps the text column aligned even on a short last line.
    out += hex.leftJustified(kTextColumn, ' ') + text + '\n';
  }
  return out;
}
