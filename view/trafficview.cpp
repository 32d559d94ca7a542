#include "trafficview.h"

#include "flatscrollbar.h"
#include "trafficpainter.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// Appends reach the screen at most this often: far more paints than the eye
// can follow would cost more than all the rest of the relay.
constexpr int kRefreshIntervalMs = 40;
// While every refresh brings a screenful of new rows, none of them can be
// read before the next replaces it; the screen then jumps half as often, as
// a terminal's jump scroll does, and painting costs half as much. The timer
// keeps its pace and passes every other turn, so the refresh still comes
// along with the relay's hand-over of a busy line's chunks, which has that
// pace too, and wakes no one on its own.
constexpr int kJumpRefreshIntervalMs = 2 * kRefreshIntervalMs;
// Timers come a little late or early; a turn this much short of the jump
// interval is taken as a whole one.
constexpr int kTimerSlackMs = kRefreshIntervalMs / 4;

} // namespace

TrafficView::TrafficView(QWidget *parent)
    : QAbstractScrollArea(parent), m_cells(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
  setFont(m_cells.font());
  QPalette look = palette();
  look.setColor(QPalette::Base, Qt::white);
  look.setColor(QPalette::Text, Qt::black);
  setPalette(look);
  // Always there, so that a growing text never changes the width and rewraps.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Repainted at every refresh of a busy line: painted without Qt's thread pool.
  setVerticalScrollBar(new FlatScrollBar(Qt::Vertical, this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  m_refresh.setSingleShot(true);
  m_refresh.setInterval(kRefreshIntervalMs);
  connect(&m_refresh, &QTimer::timeout, this, &TrafficView::onRefreshTimer);
  rewrap();
}

// The old text stays on the screen until the refresh puts what follows in
// its place: a busy line against the limit empties the view several times
// between two refreshes, and a paint in between (the refresh's own, which
// comes after the relay's next hand-over) would find nothing to show.
void TrafficView::clearView() {
  m_count = 0;
  scheduleRefresh();
  m_pending.clear();
  m_pendingChars = 0;
  m_clearPending = true;
}

void TrafficView::appendText(const QByteArray &displayText, const QColor &colour) {
  appendText(DisplayText(displayText), colour);
}

// The text is only kept here until the next refresh: a view that is emptied
// again before then (a busy line against a small limit) never makes or
// converts it.
void TrafficView::appendText(const DisplayText &displayText, const QColor &colour) {
  m_count += displayText.size();
  m_total += displayText.size();
  if (displayText.isEmpty())
    return;
  scheduleRefresh();
  m_pending.append({displayText, colour});
  m_pendingChars += displayText.size();
  // What the kept text would lose anyway is not held meanwhile.
  while (m_pendingChars - m_pending.front().text.size() >= kMaxKeptChars) {
    m_pendingChars -= m_pending.front().text.size();
    m_pending.removeFirst();
  }
}

void TrafficView::settle() const {
  // The screen catches up with the text read, so that it never shows a text
  // taken in without the rows and scroll range that go with it; the const
  // readers of the text may do that.
  const_cast<TrafficView *>(this)->refresh();
}

void TrafficView::takePending() {
  if (std::exchange(m_clearPending, false)) {
    // Forgets a CR at the end of the old text too: an LF that follows is a
    // line break of its own.
    m_text.clear();
    m_anchor = m_caret = 0;
    m_firstChangedRow = 0;
  }
  for (const Pending &pending : std::exchange(m_pending, {})) {
    const qint64 oldBegin = m_text.begin();
    m_text.append(pending.text.text(), pending.colour);
    if (m_text.begin() != oldBegin) {
      // The oldest text went: every row moved up.
      keepSelectionInText();
      m_firstChangedRow = 0;
      m_trimmed = true;
    }
  }
  m_pendingChars = 0;
}

void TrafficView::scheduleRefresh() {
  if (m_refreshPending)
    return;
  m_refreshPending = true;
  // What the screen showed when the text began to change since the last
  // refresh: the scroll bar still counts the rows of that layout.
  m_topBeforeChange = topOffset();
  m_firstChangedRow = m_text.rowCount() - 1;
  m_trimmed = false;
  m_refresh.start();
}

int TrafficView::refreshDelay() const {
  return m_jumping ? kJumpRefreshIntervalMs : kRefreshIntervalMs;
}

void TrafficView::onRefreshTimer() {
  if (m_jumping && m_sinceRefresh.isValid() &&
      m_sinceRefresh.elapsed() < kJumpRefreshIntervalMs - kTimerSlackMs) {
    m_refresh.start();
    return;
  }
  refresh();
}

void TrafficView::refresh() {
  if (!m_refreshPending)
    return;
  m_refreshPending = false;
  takePending();
  m_refresh.stop();
  const bool follow = following();
  updateScrollRange();
  if (follow)
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  else if (m_trimmed)
    scrollToOffset(m_topBeforeChange);
  // Scrolling repaints everything; otherwise only the rows from the first
  // one that changed downwards need painting.
  const qint64 y = (m_firstChangedRow - verticalScrollBar()->value()) * m_cells.rowHeight();
  if (y < viewport()->height())
    viewport()->update(0, int(std::max<qint64>(y, 0)), viewport()->width(), viewport()->height());
  m_jumping = follow && y <= 0 && m_text.rowCount() > visibleRows();
  m_sinceRefresh.start();
}

void TrafficView::scrollToEnd() {
  refresh();
  m_anchor = m_caret = m_text.end();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  viewport()->update();
}

QString TrafficView::plainText() const {
  settle();
  return m_text.allText();
}

QList<QPair<QString, QColor>> TrafficView::colourRuns() const {
  settle();
  return m_text.colourRuns();
}

qint64 TrafficView::appendWork() const {
  settle();
  return m_text.work();
}

QString TrafficView::selectedText() const {
  settle();
  return m_text.text(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret));
}

void TrafficView::copy() const {
  const QString text = selectedText();
  if (!text.isEmpty())
    QGuiApplication::clipboard()->setText(text);
}

void TrafficView::selectAll() {
  refresh();
  m_anchor = m_text.begin();
  m_caret = m_text.end();
  viewport()->update();
  publishSelection();
}

int TrafficView::visibleRows() const {
  return std::max(viewport()->height() / m_cells.rowHeight(), 1);
}

bool TrafficView::following() const {
  // Text running away under the mouse would ruin a selection being made.
  return !m_dragging && verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

qint64 TrafficView::topOffset() const {
  const qint64 row = verticalScrollBar()->value();
  const TrafficText::Line &line = m_text.line(m_text.lineAtRow(row));
  return std::min(line.start + (row - line.firstRow) * m_text.columns(), m_text.end());
}

qint64 TrafficView::offsetAt(const QPoint &pos) const {
  const qint64 row =
      verticalScrollBar()->value() + qint64(std::floor(qreal(pos.y()) / m_cells.rowHeight()));
  if (row < 0)
    return m_text.begin();
  if (row >= m_text.rowCount())
    return m_text.end();
  const qsizetype index = m_text.lineAtRow(row);
  const TrafficText::Line &line = m_text.line(index);
  const qint64 from = line.start + (row - line.firstRow) * m_text.columns();
  const qint64 to = std::min(from + m_text.columns(), m_text.lineEnd(index));
  // The nearer edge of the cell under the mouse.
  const auto column = qint64(std::lround(qreal(pos.x()) / m_cells.cellWidth()));
  return from + std::clamp<qint64>(column, 0, to - from);
}

void TrafficView::rewrap() {
  refresh();
  const bool follow = following();
  const qint64 top = topOffset();
  m_text.setColumns(int(viewport()->width() / m_cells.cellWidth()));
  updateScrollRange();
  if (follow)
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  else
    scrollToOffset(top);
  viewport()->update();
}

void TrafficView::updateScrollRange() {
  const int page = visibleRows();
  const qint64 last = std::max<qint64>(m_text.rowCount() - page, 0);
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setRange(0, int(std::min<qint64>(last, INT_MAX)));
}

void TrafficView::scrollToOffset(qint64 offset) {
  const qint64 row = m_text.rowOf(std::clamp(offset, m_text.begin(), m_text.end()));
  verticalScrollBar()->setValue(int(std::min<qint64>(row, INT_MAX)));
}

void TrafficView::keepSelectionInText() {
  m_anchor = std::clamp(m_anchor, m_text.begin(), m_text.end());
  m_caret = std::clamp(m_caret, m_text.begin(), m_text.end());
}

void TrafficView::publishSelection() const {
  QClipboard *clipboard = QGuiApplication::clipboard();
  const QString text = selectedText();
  if (clipboard->supportsSelection() && !text.isEmpty())
    clipboard->setText(text, QClipboard::Selection);
}

bool TrafficView::event(QEvent *event) {
  // Copy and Select All belong to the view while it has the focus, even
  // where a window binds the same keys to something else.
  if (event->type() == QEvent::ShortcutOverride) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void TrafficView::changeEvent(QEvent *event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    m_cells = CellMetrics(font());
    rewrap();
  }
}

void TrafficView::paintEvent(QPaintEvent *event) {
  const QPalette &look = palette();
  QPainter painter(viewport());
  painter.fillRect(event->rect(), look.color(QPalette::Base));
  const TrafficPainter::Selection selection{
      std::min(m_anchor, m_caret), std::max(m_anchor, m_caret), look.color(QPalette::Highlight),
      look.color(QPalette::HighlightedText)};
  const int rowHeight = m_cells.rowHeight();
  const int first = event->rect().top() / rowHeight;
  const int last = event->rect().bottom() / rowHeight;
  painter.translate(0, first * rowHeight);
  TrafficPainter rows(painter, m_text, m_cells, selection);
  m_lastPainted = rows.paintRows(verticalScrollBar()->value() + first, last - first + 1);
}

void TrafficView::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  rewrap();
}

void TrafficView::scrollContentsBy(int, int) {
  viewport()->update();
}

void TrafficView::keyPressEvent(QKeyEvent *event) {
  QScrollBar *bar = verticalScrollBar();
  if (event == QKeySequence::Copy)
    copy();
  else if (event == QKeySequence::SelectAll)
    selectAll();
  else if (event == QKeySequence::MoveToStartOfDocument)
    bar->setValue(bar->minimum());
  else if (event == QKeySequence::MoveToEndOfDocument)
    bar->setValue(bar->maximum());
  else // pages and arrows scroll; anything typed is ignored
    return QAbstractScrollArea::keyPressEvent(event);
  event->accept();
}

void TrafficView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton)
    return QAbstractScrollArea::mousePressEvent(event);
  const qint64 at = offsetAt(event->position().toPoint());
  if (!(event->modifiers() & Qt::ShiftModifier))
    m_anchor = at;
  m_caret = at;
  m_dragging = true;
  viewport()->update();
  event->accept();
}

void TrafficView::mouseMoveEvent(QMouseEvent *event) {
  if (!m_dragging || !(event->buttons() & Qt::LeftButton))
    return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint pos = event->position().toPoint();
  // Dragging past the top or the bottom edge scrolls a row per move.
  QScrollBar *bar = verticalScrollBar();
  if (pos.y() < 0)
    bar->setValue(bar->value() - 1);
  else if (pos.y() >= viewport()->height())
    bar->setValue(bar->value() + 1);
  m_caret = offsetAt(pos);
  viewport()->update();
  event->accept();
}

void TrafficView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !m_dragging)
    return QAbstractScrollArea::mouseReleaseEvent(event);
  m_dragging = false;
  publishSelection();
  event->accept();
}

void TrafficView::mouseDoubleClickEvent(QMouseEvent *event) {
  // No word selection: the window empties the view on a double-click.
  event->accept();
  emit doubleClicked();
}

void TrafficView::contextMenuEvent(QContextMenuEvent *event) {
  QMenu menu(this);
  QAction *copyAction = menu.addAction(tr("&Copy"), this, &TrafficView::copy);
  copyAction->setShortcut(QKeySequence::Copy);
  copyAction->setEnabled(m_anchor != m_caret);
  QAction *selectAllAction = menu.addAction(tr("Select &All"), this, &TrafficView::selectAll);
  selectAllAction->setShortcut(QKeySequence::SelectAll);
  menu.exec(event->globalPos());
}
