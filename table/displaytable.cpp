/*
 * Bounds-checks byte indexes and keeps the entries copy-on-write: reads outside 0..255 return one
 * static empty array, and writes outside are dropped.
 */
#include "displaytable.h"

namespace {

bool inRange(int byte) {
  return byte >= 0 && byte < DisplayTable::Size;
}

} // namespace

DisplayTable::DisplayTable() : m_entries(std::make_shared<Entries>()) {}

const QByteArray &DisplayTable::entry(int byte) const {
  static const QByteArray empty;
  return inRange(byte) ? (*m_entries)[size_t(byte)] : empty;
}

void DisplayTable::setEntry(int byte, const QByteArray &text) {
  if (!inRange(byte))
    return;
  // A snapshot or copy still holds these entries, so the edit goes into a private copy.
  if (m_entries.use_count() > 1)
    m_entries = std::make_shared<Entries>(*m_entries);
  (*m_entries)[size_t(byte)] = text;
}
