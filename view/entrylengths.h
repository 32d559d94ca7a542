#pragma once

#include "displaytable.h"

#include <QByteArray>

#include <array>

// How many characters each byte value shows as under one table. Worked out
// once per table, not once per chunk: every chunk of traffic is measured.
struct EntryLengths {
  // Entries up to this long are copied as fixed-size blocks when rendered.
  static constexpr qsizetype kShortEntry = 8;

  explicit EntryLengths(const DisplayTable::Entries &entries);

  // The length of the text `chunk` comes out as, without making it.
  qsizetype lengthOf(const QByteArray &chunk) const;

  std::array<qsizetype, DisplayTable::Size> shown{};
  qsizetype longest = 1;
  bool allShort = true;
  // The length every byte shows as, as in the numeric presets; 0 when they differ.
  qsizetype uniform = 0;
};
