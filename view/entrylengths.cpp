/*
 * Measures every byte's entry once per table, counting an empty entry as one character, and keeps
 * the longest length and whether all lengths are equal.
 */
#include "entrylengths.h"

#include <algorithm>

EntryLengths::EntryLengths(const DisplayTable::Entries &entries) {
  for (size_t byte = 0; byte < shown.size(); ++byte)
    shown[byte] = std::max<qsizetype>(entries[byte].size(), 1);
  const auto [shortest, most] = std::minmax_element(shown.begin(), shown.end());
  longest = *most;
  allShort = longest <= kShortEntry;
  // Example: a table whose every entry is three characters gives uniform 3, so lengthOf measures a
  // 10-byte chunk as 30 without a loop.
  uniform = *shortest == *most ? longest : 0;
}

qsizetype EntryLengths::lengthOf(const QByteArray &chunk) const {
  if (uniform > 0)
    return chunk.size() * uniform;
  qsizetype length = 0;
  for (const char c : chunk)
    length += shown[static_cast<unsigned char>(c)];
  return length;
}
