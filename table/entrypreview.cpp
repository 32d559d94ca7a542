/*
 * Cuts an entry's text to its first shownBytes bytes plus a note of its full length when the entry
 * is longer than that.
 */
#include "entrypreview.h"

#include "codepage.h"

QString EntryPreview::text(const QByteArray &entry, qsizetype shownBytes) {
  if (entry.size() <= shownBytes)
    return CodePage::toText(entry);
  return CodePage::toText(entry.left(shownBytes)) + lengthNote(entry.size());
}

QString EntryPreview::lengthNote(qsizetype bytes) {
  return QStringLiteral("\u2026 (%1 bytes in all)").arg(bytes);
}
