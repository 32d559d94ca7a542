#include "displaysplit.h"

#include "displaytable.h"

#include <algorithm>
#include <array>

QList<QByteArray> DisplaySplit::parts(const QByteArray &chunk, const DisplayTable &table,
                                      qint64 maxDisplayText) {
  std::array<qint64, DisplayTable::Size> shown;
  for (int byte = 0; byte < DisplayTable::Size; ++byte)
    shown[size_t(byte)] = std::max<qint64>(table.entry(byte).size(), 1);
  const auto [shortest, longest] = std::minmax_element(shown.begin(), shown.end());
  // Most tables cannot make any chunk too long: then there is nothing to measure.
  if (*longest * chunk.size() <= maxDisplayText)
    return {chunk};
  QList<QByteArray> parts;
  if (*shortest == *longest) {
    // Every byte shows as long as any other, as in the numeric presets.
    const qsizetype step = qsizetype(std::max<qint64>(maxDisplayText / *longest, 1));
    for (qsizetype start = 0; start < chunk.size(); start += step)
      parts.append(chunk.mid(start, step));
    return parts;
  }
  qsizetype start = 0;
  qint64 length = 0;
  for (qsizetype i = 0; i < chunk.size(); ++i) {
    const qint64 bytes = shown[static_cast<unsigned char>(chunk[i])];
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
