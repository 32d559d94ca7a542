#pragma once

#include <QByteArray>

#include <array>

// What the traffic view shows for each byte value; an empty entry means the
// byte is shown as itself. Indexes outside 0..255 read as empty and are never
// written.
class DisplayTable {
public:
  static constexpr int Size = 256;
  // The longest entry the editor builds and a configuration file holds: a
  // mebibyte, far beyond any useful display text, and small enough that the
  // whole table always saves and loads back.
  static constexpr qsizetype MaxEntryBytes = 1024 * 1024;

  const QByteArray &entry(int byte) const;
  void setEntry(int byte, const QByteArray &text);
  const std::array<QByteArray, 256> &entries() const { return m_entries; }

private:
  std::array<QByteArray, 256> m_entries;
};
