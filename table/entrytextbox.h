#pragma once

#include <QPlainTextEdit>

// The table editor's text box. A paste or a drop that would make its text
// longer than the insert limit is not laid out by the box at all (a megabyte
// pasted into one line took minutes of layout); it is handed on through
// longInsert() for the editor to take into the entry.
class EntryTextBox : public QPlainTextEdit {
  Q_OBJECT
public:
  using QPlainTextEdit::QPlainTextEdit;
  // Characters the box may hold after an insert; negative for no limit.
  void setInsertLimit(qsizetype chars) { m_limit = chars; }

signals:
  // A text to put in place of the selection, too long for the box itself.
  void longInsert(const QString &text);

protected:
  void insertFromMimeData(const QMimeData *source) override;

private:
  qsizetype m_limit = -1;
};
