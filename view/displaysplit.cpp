#include "displaysplit.h"

#include "displaytable.h"

QList<QByteArray> DisplaySplit::parts(const QByteArray &chunk, const DisplayTable &table,
                                      qint64 maxDisplayText) {
  // Most tables cannot make any chunk too long: then there is nothing to measure.
  qint64 longest = 1;
  for (int byte = 0; byte < 256; ++byte)
    longest = qMax<qint64>(longest, table.entry(byte).size());
  if (longest * chunk.size() <= maxDisplayText)
    return {chunk};
  QList<QByteArray> parts;
  qsizetype start = 0;
  qint64 length = 0;
  for (qsizetype i = 0; i < chunk.size(); ++i) {
    const QByteArray &entry = table.entry(static_cast<unsigned char>(chunk[i]));
    const qint64 shown = entry.isEmpty() ? 1 : entry.size();
    if (length + shown > maxDisplayText && i > start) {
      parts.append(chunk.mid(start, i - start));
      start = i;
      length = 0;
    }
    length += shown;
  }
  if (parts.isEmpty())
    return {chunk};
  parts.append(chunk.mid(start));
  return parts;
}
