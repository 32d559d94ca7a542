#include "displaytable.h"

namespace {

bool inRange(int byte) {
  return byte >= 0 && byte < DisplayTable::Size;
}

} // namespace

const QByteArray &DisplayTable::entry(int byte) const {
  static const QByteArray empty;
  return inRange(byte) ? m_entries[size_t(byte)] : empty;
}

void DisplayTable::setEntry(int byte, const QByteArray &text) {
  if (inRange(byte))
    m_entries[size_t(byte)] = text;
}
