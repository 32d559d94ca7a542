#include "displaysplit.h"

#include "displaytable.h"
#include "entrylengths.h"

#include <algorithm>

QList<QByteArray> DisplaySplit::parts(const QByteArray &chunk, const DisplayTable &table,
                                      qint64 maxDisplayText) {
  return parts(chunk, EntryLengths(table.entries()), maxDisplayText);
}

QList<QByteArray> DisplaySplit::parts(const QByteArray &chunk, const EntryLengths &lengths,
                                      qint64 maxDisplayText) {
  // Most tables cannot make any chunk too long: then there is nothing to measure.
  if (lengths.longest * chunk.size() <= maxDisplayText)
    return {chunk};
  QList<QByteArray> parts;
  if (lengths.uniform > 0) {
    // Every byte shows as long as any other, as in the numeric presets.
    const qsizetype step = qsizetype(std::max<qint64>(maxDisplayText / lengths.uniform, 1));
    for (qsizetype start = 0; start < chunk.size(); start += step)
      parts.append(chunk.mid(start, step));
    return parts;
  }
  qsizetype start = 0;
  qint64 length = 0;
  for (qsizetype i = 0; i < chunk.size(); ++i) {
    const qint64 bytes = lengths.shown[static_cast<unsigned char>(chunk[i])];
    if (length + bytes > maxDisplayText && i > start) {
      parts.append(chunk.mid(start, i - start));
      start = i;
      length = 0;
    }
    length += bytes;
  }
  if (parts.isEmpty())
    return {chunk};
  parts.append(chunk.mid(start));
  return parts;
}
