#pragma once

#include <QByteArray>
#include <QList>

class DisplayTable;
struct EntryLengths;

// Keeps every display text within a bound. Table entries can be long (a
// mebibyte, say), and a chunk of such bytes would otherwise become one
// display text of gigabytes; such a chunk is shown and captured in parts,
// in order, none of whose display text passes the bound. Parts of one side
// in a row get no stamps of their own, so the text shown stays the same.
class DisplaySplit {
public:
  static constexpr qint64 kMaxDisplayText = 4 * 1024 * 1024;

  // The chunk itself when its display text fits, else the parts. A single
  // byte whose entry alone is longer than the bound is a part of its own.
  static QList<QByteArray> parts(const QByteArray &chunk, const DisplayTable &table,
                                 qint64 maxDisplayText = kMaxDisplayText);
  // The same, with the table's lengths worked out already.
  static QList<QByteArray> parts(const QByteArray &chunk, const EntryLengths &lengths,
                                 qint64 maxDisplayText = kMaxDisplayText);
};
