/*
 * Keeps the timeline header's column widths: the constructor applies widths read from the settings
 * or, when those are not sound, widths measured from sample cells, then listens for resizes. Each
 * resize updates the list in memory and restarts a single-shot timer, so a drag ends in one write;
 * the destructor writes at once if a write is still pending.
 */
#include "timelinecolumns.h"

#include "timelinemodel.h"

#include <QHeaderView>
#include <QSettings>
#include <QTimer>

namespace {

// What the widest cell of each column but the text holds.
const QStringList kWidestCells = {"00:00:00.000000", "-00000.000", "device", "settings",
                                  QString("00 ").repeated(16)};

QSettings settings() {
  return QSettings(TimelineColumns::kOrganization, TimelineColumns::kApplication);
}

} // namespace

TimelineColumns::TimelineColumns(QHeaderView *header)
    : QObject(header), m_saveTimer(new QTimer(this)) {
  // Only ColumnCount - 1 widths are asked for, so the last column is never set here and stretches.
  m_widths = keptWidths(TimelineModel::ColumnCount - 1);
  if (m_widths.isEmpty())
    m_widths = defaultWidths(header);
  m_applying = true;
  for (int column = 0; column < m_widths.size(); ++column)
    header->resizeSection(column, m_widths[column]);
  m_applying = false;
  m_saveTimer->setSingleShot(true);
  m_saveTimer->setInterval(kSaveDelayMs);
  connect(m_saveTimer, &QTimer::timeout, this, &TimelineColumns::save);
  connect(header, &QHeaderView::sectionResized, this,
          [this](int column, int, int width) { userResized(column, width); });
}

TimelineColumns::~TimelineColumns() {
  if (m_saveTimer->isActive())
    save();
}

QList<int> TimelineColumns::defaultWidths(const QHeaderView *header) {
  // The cells are in the table's font; the header may have another.
  const QWidget *table = header->parentWidget() ? header->parentWidget() : header;
  const QFontMetrics cells = table->fontMetrics();
  const QFontMetrics headings = header->fontMetrics();
  // Example: with an average character width of 7 pixels, every column gets 18 pixels beyond its
  // widest cell or heading.
  const int padding = 2 * cells.averageCharWidth() + 4;
  QList<int> widths;
  for (int column = 0; column < kWidestCells.size(); ++column) {
    const QString heading = header->model()
                                ? header->model()->headerData(column, Qt::Horizontal).toString()
                                : QString();
    // Whichever of the sample cell and the heading is wider sets the column.
    widths.append(
        qMax(cells.horizontalAdvance(kWidestCells[column]), headings.horizontalAdvance(heading)) +
        padding);
  }
  return widths;
}

QList<int> TimelineColumns::keptWidths(int count) {
  // The widths are kept as one comma-separated string, such as "120,80,60,70,300".
  const QStringList kept = settings().value(kKey).toString().split(',', Qt::SkipEmptyParts);
  // A wrong count, a word that is not a number, zero, a negative or anything over kMaxWidth throws
  // away all the kept widths, so the defaults are used whole rather than mixed.
  if (kept.size() != count)
    return {};
  QList<int> widths;
  for (const QString &text : kept) {
    bool ok = false;
    const int width = text.trimmed().toInt(&ok);
    if (!ok || width < 1 || width > kMaxWidth)
      return {};
    widths.append(width);
  }
  return widths;
}

// The last column follows the window's width: only the others are the user's.
void TimelineColumns::userResized(int column, int width) {
  // Columns outside the tracked list, the stretching last one among them, are ignored.
  if (m_applying || column < 0 || column >= m_widths.size())
    return;
  m_widths[column] = width;
  m_saveTimer->start();
}

void TimelineColumns::save() {
  m_saveTimer->stop();
  QStringList widths;
  for (const int width : m_widths)
    widths.append(QString::number(width));
  // The whole list is written each time, not only the column that changed.
  QSettings kept = settings();
  kept.setValue(kKey, widths.join(','));
}
