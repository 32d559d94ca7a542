#pragma once

#include <QByteArray>
#include <QString>

// What is shown of a table entry where the whole of a long one would cost
// more to lay out than it tells: its first bytes and its length. Every byte
// stays in the table; only the picture of it is cut.
class EntryPreview {
public:
  // The entry as text when it holds no more than `shownBytes` bytes;
  // otherwise its first `shownBytes` bytes and a note of its whole length.
  static QString text(const QByteArray &entry, qsizetype shownBytes);
  // The note that follows a cut entry, e.g. "… (1048576 bytes in all)".
  static QString lengthNote(qsizetype bytes);
};
