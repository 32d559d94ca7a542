/*
 * Turns settings strings into LineSettings values and back. parse() splits on commas, wants
 * exactly four parts and checks each against the accepted values. parseLeading() pads a shorter
 * string with defaults and hands it to parse(), so both refuse the same things. toString() prints
 * the form parse() reads, so a value parse() produced prints as a string that parses back to it.
 */
#include "linesettings.h"

#include <QStringList>

namespace {

std::optional<LineSettings::Parity> parityFromLetter(const QString &letter) {
  if (letter == "N")
    return LineSettings::Parity::None;
  if (letter == "O")
    return LineSettings::Parity::Odd;
  if (letter == "E")
    return LineSettings::Parity::Even;
  if (letter == "M")
    return LineSettings::Parity::Mark;
  if (letter == "S")
    return LineSettings::Parity::Space;
  return std::nullopt;
}

std::optional<LineSettings::StopBits> stopBitsFromText(const QString &text) {
  if (text == "1")
    return LineSettings::StopBits::One;
  if (text == "1.5")
    return LineSettings::StopBits::OneAndHalf;
  if (text == "2")
    return LineSettings::StopBits::Two;
  return std::nullopt;
}

} // namespace

// Each part is trimmed and the parity letter upper-cased, so " 19200 , e , 7 , 1.5" reads as
// 19200,E,7,1.5; a missing or extra comma refuses the whole string.
std::optional<LineSettings> LineSettings::parse(const QString &settings) {
  const QStringList parts = settings.split(',');
  if (parts.size() != 4)
    return std::nullopt;
  LineSettings result;
  bool ok = false;
  result.baudRate = parts[0].trimmed().toInt(&ok);
  if (!ok || result.baudRate <= 0)
    return std::nullopt;
  const auto parity = parityFromLetter(parts[1].trimmed().toUpper());
  result.dataBits = parts[2].trimmed().toInt(&ok);
  const auto stop = stopBitsFromText(parts[3].trimmed());
  // `ok` here is the one from the data-bits toInt; the baud rate's was checked above.
  if (!parity || !ok || result.dataBits < 4 || result.dataBits > 8 || !stop)
    return std::nullopt;
  result.parity = *parity;
  result.stopBits = *stop;
  return result;
}

std::optional<LineSettings> LineSettings::parseLeading(const QString &settings) {
  static const QStringList kDefaults = {QString(), "N", "8", "1"};
  QStringList parts = settings.split(',');
  // More than four parts cannot be padded: "9600,N,8,1,x" is refused rather than cut.
  if (parts.size() > kDefaults.size())
    return std::nullopt;
  // Each missing part takes the default at its own position: "19200,E" has two parts, gains "8"
  // then "1", and parses as 19200,E,8,1.
  while (parts.size() < kDefaults.size())
    parts.append(kDefaults[parts.size()]);
  return parse(parts.join(','));
}

QString LineSettings::toString() const {
  // Indexed by the enum's value, so the letters keep the order None, Odd, Even, Mark, Space.
  static const char kLetters[] = {'N', 'O', 'E', 'M', 'S'};
  return QString::number(baudRate) + ',' + QChar(kLetters[int(parity)]) + ',' +
         QString::number(dataBits) + ',' + stopBitsText(stopBits);
}

QString LineSettings::stopBitsText(StopBits stopBits) {
  switch (stopBits) {
  case StopBits::OneAndHalf:
    return QStringLiteral("1.5");
  case StopBits::Two:
    return QStringLiteral("2");
  case StopBits::One:
    break;
  }
  return QStringLiteral("1");
}
