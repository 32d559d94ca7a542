#pragma once

#include "displaytable.h"
#include "entrylengths.h"

#include <QByteArray>
#include <QMetaType>

#include <memory>

// The display text of one chunk, made only when someone reads it. A busy
// line brings far more text than a view keeps, and a view emptied before
// its next refresh never reads what it dropped: those bytes then cost a
// count of their length, not a translation. The table is the one in force
// when the chunk came, so a later edit of the table changes nothing here.
class DisplayText {
public:
  DisplayText() = default;
  // A text made already.
  explicit DisplayText(const QByteArray &text);
  // `stamp` (possibly empty) followed by each byte of `bytes` through
  // `table`, whose entry lengths are `lengths`.
  DisplayText(const QByteArray &stamp, const QByteArray &bytes,
              std::shared_ptr<const DisplayTable::Entries> table,
              std::shared_ptr<const EntryLengths> lengths);

  qsizetype size() const { return m_size; }
  bool isEmpty() const { return m_size == 0; }
  // The text, made at the first call; copies made after that share it.
  QByteArray text() const;
  bool made() const { return m_made; }

private:
  // What the text is made from, let go once it is made.
  mutable QByteArray m_stamp;
  mutable QByteArray m_bytes;
  mutable std::shared_ptr<const DisplayTable::Entries> m_table;
  mutable std::shared_ptr<const EntryLengths> m_lengths;
  qsizetype m_size = 0;
  mutable QByteArray m_text;
  mutable bool m_made = true;
};

Q_DECLARE_METATYPE(DisplayText)
