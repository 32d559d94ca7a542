/*
 * Hands an insert that would overflow the limit to longInsert without laying it out; read-only
 * boxes, non-text data and an unset limit take the normal path.
 */
#include "entrytextbox.h"

#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

void EntryTextBox::insertFromMimeData(const QMimeData *source) {
  if (m_limit >= 0 && source && source->hasText() && !isReadOnly()) {
    const QString text = source->text();
    const QTextCursor cursor = textCursor();
    // characterCount includes the document's closing paragraph separator.
    const qsizetype held = document()->characterCount() - 1;
    const qsizetype replaced = cursor.selectionEnd() - cursor.selectionStart();
    if (held - replaced + text.size() > m_limit) {
      emit longInsert(text);
      return;
    }
  }
  QPlainTextEdit::insertFromMimeData(source);
}
