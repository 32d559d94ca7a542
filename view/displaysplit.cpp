#include "displaysplit.h"

#include "displaytable.h"

QList<QByteArray> DisplaySplit::parts(const QByteArray &chunk, const DisplayTable &table,
                                      qint64 maxDisplayText) {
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
