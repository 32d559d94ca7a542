/*
 * Tracks which raw line end each shown break stands for. of() scans an entry's bytes for CR LF,
 * lone CR and lone LF. afterEdit() finds the common start and end of the old and new box text,
 * keeps the ends of breaks lying inside them, and gives every break in the changed middle CR LF.
 */
#include "lineends.h"

#include <algorithm>

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");

qsizetype breaksIn(QStringView text) {
  return std::count_if(text.begin(), text.end(), LineEnds::isBreak);
}

} // namespace

bool LineEnds::isBreak(QChar ch) {
  return ch == QLatin1Char('\n') || ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator;
}

QList<QByteArray> LineEnds::of(const QByteArray &entry) {
  QList<QByteArray> ends;
  for (qsizetype i = 0; i < entry.size(); ++i) {
    if (entry[i] == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') {
      ends.append(kCrLf);
      // Skips the LF of a CR LF so that the pair counts as one break.
      ++i;
    } else if (entry[i] == '\r' || entry[i] == '\n') {
      ends.append(QByteArray(1, entry[i]));
    }
  }
  return ends;
}

QList<QByteArray> LineEnds::afterEdit(const QString &before, const QList<QByteArray> &ends,
                                      const QString &after) {
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype head = 0;
  while (head < shorter && before[head] == after[head])
    ++head;
  qsizetype tail = 0;
  // Bounded by shorter - head so that the common start and end never overlap: for "aa" edited to
  // "aaa", head is 2 and tail is 0.
  while (tail < shorter - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  const qsizetype keptHead = breaksIn(QStringView(before).left(head));
  const qsizetype keptTail = breaksIn(QStringView(before).right(tail));
  const qsizetype typed = breaksIn(QStringView(after).mid(head, after.size() - head - tail));

  QList<QByteArray> result;
  for (qsizetype i = 0; i < keptHead; ++i)
    result.append(i < ends.size() ? ends[i] : kCrLf);
  for (qsizetype i = 0; i < typed; ++i)
    result.append(kCrLf);
  const qsizetype beforeBreaks = breaksIn(before);
  // The kept end breaks are the last keptTail breaks of before, so their line ends come from the
  // end of the list.
  for (qsizetype i = beforeBreaks - keptTail; i < beforeBreaks; ++i)
    result.append(i >= 0 && i < ends.size() ? ends[i] : kCrLf);
  return result;
}
