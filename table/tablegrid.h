#pragma once

#include "presets.h"

#include <QByteArray>

class DisplayTable;
class QTableWidget;
class QWidget;

// Keeps the grid's text row equal to the display table: every write puts the
// same text into the entry and into the grid cell of the same column. Writes
// leave the grid's current cell and scrolling alone: only the table editor's
// selection marks a cell.
class TableGrid {
public:
  static constexpr int HeaderRow = 0;
  static constexpr int TextRow = 1;
  // A cell shows no more than this many bytes of its entry and the length of
  // the rest: a cell is 40 pixels wide, and laying out a megabyte for it on
  // every repaint froze the window.
  static constexpr qsizetype CellShownBytes = 200;

  TableGrid(QTableWidget *grid, DisplayTable *table);
  static QTableWidget *createGrid(QWidget *parent);

  void write(int byte, const QByteArray &text);
  // Writes all 256 entries in ascending byte order.
  void apply(const TableEntries &entries);
  void fillHeaderRow();
  // The bytes held by a text-row cell.
  QByteArray cellText(int column) const;
  QString headerText(int column) const;

private:
  QTableWidget *m_grid;
  DisplayTable *m_table;
};
