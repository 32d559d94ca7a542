#include "tableeditor.h"

#include <QLineEdit>
#include <QPlainTextEdit>

TableEditor::TableEditor(QLineEdit *ascii, QPlainTextEdit *texte, QTableWidget *grid,
                         TableGrid *tableGrid, QObject *parent)
    : QObject(parent), m_ascii(ascii), m_texte(texte), m_grid(grid), m_tableGrid(tableGrid) {}

void TableEditor::dropSelection() {
  m_ascii->clear();
  m_texte->clear();
}
