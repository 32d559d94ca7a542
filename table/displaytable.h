#pragma once

#include <QByteArray>

#include <array>
#include <memory>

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

  using Entries = std::array<QByteArray, Size>;

  DisplayTable();

  const QByteArray &entry(int byte) const;
  void setEntry(int byte, const QByteArray &text);
  const Entries &entries() const { return *m_entries; }
  // The entries as they are now, unchanged by later edits of this table:
  // text rendered later still shows what the table said when its bytes came.
  std::shared_ptr<const Entries> snapshot() const { return m_entries; }

private:
  // Shared with snapshots and copies of the table; copied before an edit
  // while anyone else holds it.
  std::shared_ptr<Entries> m_entries;
};
