#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class TableGrid;

// The table editor: the byte box selects a byte, the text box edits its entry.
// The selected byte is the number the byte box holds; with the byte box empty
// nothing is selected and the text box writes nothing.
class TableEditor : public QObject {
  Q_OBJECT
public:
  TableEditor(QLineEdit *ascii, QPlainTextEdit *texte, QTableWidget *grid, TableGrid *tableGrid,
              QObject *parent = nullptr);
  // Empties the byte box, then the text box; no entry changes.
  void dropSelection();
  // The selected byte, or -1 when none is.
  int selectedByte() const { return m_selected; }
  // Entries up to this length are shown whole and edited in the text box. A
  // longer one is shown in part, read-only, and can only be emptied there
  // (everything selected, then Delete or Backspace): a text box laying out a
  // megabyte again on every caret blink kept the windows' thread busy.
  static constexpr qsizetype EditableBytes = 16 * 1024;
  static constexpr qsizetype ShownBytesOfLong = 4 * 1024;
  // Whether the text box shows the selected entry in part.
  bool showsPart() const { return m_showsPart; }
  // Why the last edit was refused (an entry beyond the longest a table holds);
  // empty after an edit that was taken.
  QString refusal() const { return m_refusal; }

  // The byte a byte-box text selects: a number 0..255 with nothing else
  // around it but blanks, fractions rounded half to even; -1 otherwise.
  static int byteFromText(const QString &text);
  // The entry a text-box text stands for: the n-th line break becomes the
  // n-th of the line ends, CR LF where they run out.
  static QByteArray entryFromText(const QString &text, const QList<QByteArray> &lineEnds = {});

signals:
  // After each change of the byte box, with its text (the converter follows it).
  void byteBoxChanged(const QString &text);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void byteBoxTextChanged(const QString &text);
  void textBoxChanged();
  void insertLong(const QString &pasted);
  void applyText(const QString &text, bool boxHoldsIt);
  void gridClicked(int row, int column);
  void showEntry(int byte);
  bool refuseByteBoxKey(const QKeyEvent *key) const;
  bool refuseTextBoxKey(const QKeyEvent *key) const;
  bool emptiesLongEntry(const QKeyEvent *key) const;
  void refuseEdit(qsizetype entryBytes);
  void setPartShown(bool part);

  QLineEdit *m_ascii;
  QPlainTextEdit *m_texte;
  QTableWidget *m_grid;
  TableGrid *m_tableGrid;
  int m_selected = -1;
  // Raised while the text box is filled from the grid: the box cannot hold a
  // lone CR or LF as such, so its text is not written back over the entry.
  bool m_showing = false;
  bool m_showsPart = false;
  QString m_refusal;
  // The text box's text as last shown or written, and the line end each of
  // its breaks stands for, so that edits keep lone CRs and LFs.
  QString m_shownText;
  QList<QByteArray> m_lineEnds;
};
