/*
 * Builds the 2-row, 256-column grid and keeps its text row in step with the display table. Each
 * write stores the full entry bytes in the cell under a user data role, shows only a cut preview
 * as the cell text, and writes the same bytes to the table. cellText reads the bytes back from
 * that role, not from the shown text. Cells are created on first use, so reading a missing item
 * gives an empty result.
 */
#include "tablegrid.h"

#include "displaytable.h"
#include "entrypreview.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

constexpr int kBytesRole = Qt::UserRole;

QTableWidgetItem *itemAt(QTableWidget *grid, int row, int column) {
  QTableWidgetItem *item = grid->item(row, column);
  if (!item) {
    // Selectable but not editable, so changes reach a cell only through write().
    item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(row, column, item);
  }
  return item;
}

} // namespace

TableGrid::TableGrid(QTableWidget *grid, DisplayTable *table) : m_grid(grid), m_table(table) {}

QTableWidget *TableGrid::createGrid(QWidget *parent) {
  auto *grid = new QTableWidget(2, DisplayTable::Size, parent);
  grid->setObjectName("TABLEAU");
  grid->setToolTip("Text to display for each ASCII character");
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->setDefaultSectionSize(20);
  grid->horizontalHeader()->setDefaultSectionSize(40);
  for (int c = 0; c < DisplayTable::Size; ++c) {
    QTableWidgetItem *header = itemAt(grid, HeaderRow, c);
    header->setBackground(QColor(224, 224, 224));
    itemAt(grid, TextRow, c);
  }
  return grid;
}

void TableGrid::write(int byte, const QByteArray &text) {
  // An out-of-range byte is ignored before any cell is made, so grid and table never disagree.
  if (byte < 0 || byte >= DisplayTable::Size)
    return;
  QTableWidgetItem *item = itemAt(m_grid, TextRow, byte);
  item->setData(kBytesRole, text);
  item->setText(EntryPreview::text(text, CellShownBytes));
  m_table->setEntry(byte, text);
}

void TableGrid::apply(const TableEntries &entries) {
  // Each byte goes through write(), so cell and table stay matched for a whole preset too.
  for (int b = 0; b < DisplayTable::Size; ++b)
    write(b, entries[b]);
}

void TableGrid::fillHeaderRow() {
  for (int c = 0; c < m_grid->columnCount(); ++c) {
    QTableWidgetItem *header = itemAt(m_grid, HeaderRow, c);
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    header->setText(QString::number(c));
  }
}

QByteArray TableGrid::cellText(int column) const {
  const QTableWidgetItem *item = m_grid->item(TextRow, column);
  return item ? item->data(kBytesRole).toByteArray() : QByteArray();
}

QString TableGrid::headerText(int column) const {
  const QTableWidgetItem *item = m_grid->item(HeaderRow, column);
  return item ? item->text() : QString();
}
