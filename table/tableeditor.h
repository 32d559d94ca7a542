#pragma once

#include <QObject>

class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class TableGrid;

// The table editor: the byte box selects a byte, the text box edits its entry.
class TableEditor : public QObject {
  Q_OBJECT
public:
  TableEditor(QLineEdit *ascii, QPlainTextEdit *texte, QTableWidget *grid, TableGrid *tableGrid,
              QObject *parent = nullptr);
  // Empties the byte box, then the text box; no entry changes.
  void dropSelection();

signals:
  // After each change of the byte box, with its text (the converter follows it).
  void byteBoxChanged(const QString &text);

private:
  QLineEdit *m_ascii;
  QPlainTextEdit *m_texte;
  QTableWidget *m_grid;
  TableGrid *m_tableGrid;
};
