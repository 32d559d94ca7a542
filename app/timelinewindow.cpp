#include "timelinewindow.h"

#include "boxplacement.h"
#include "codepage.h"
#include "framedplacement.h"
#include "recordingreader.h"
#include "timelinecolumns.h"
#include "timelinedetails.h"
#include "timelinefilter.h"
#include "timelinemodel.h"
#include "timelinepane.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Each box stands for the kinds of rows it names.
struct KindBox {
  const char *label;
  QList<int> kinds;
};

QList<KindBox> kindBoxes() {
  const auto event = [](RelayEvent::Kind k) { return int(k) + TimelineModel::FirstEventKind; };
  using K = RelayEvent::Kind;
  return {{"data", {TimelineModel::Data}},    {"open/close", {event(K::Open), event(K::Close)}},
          {"settings", {event(K::Settings)}}, {"lines", {event(K::Lines)}},
          {"break", {event(K::Break)}},       {"state", {event(K::State)}},
          {"pause", {event(K::Pause)}},       {"capture", {event(K::Capture)}}};
}

QString askForFile(QWidget *parent, bool save) {
  const QString filter =
      save ? "JSON Lines (*.jsonl);;CSV (*.csv)" : "Recordings (*.jsonl);;All files (*)";
  return save ? QFileDialog::getSaveFileName(parent, "Export the selected rows", {}, filter)
              : QFileDialog::getOpenFileName(parent, "Open a recording", {}, filter);
}

QPushButton *button(const QString &text, const QString &name, QWidget *parent) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

} // namespace

TimelineWindow::TimelineWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_model(new TimelineModel(this)),
      m_filter(new TimelineFilter(m_model, this)), m_view(new QTableView(this)),
      m_pane(new TimelinePane(this)), m_loadTimer(new QTimer(this)), m_liveTimer(new QTimer(this)),
      m_detailsTimer(new QTimer(this)), m_chooser(askForFile) {
  setWindowTitle("Timeline");
  m_view->setObjectName("table");
  m_view->setModel(m_filter);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setWordWrap(false);
  m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Fixed row heights: the view never measures a million rows. One line of
  // text each, so that a screen shows many.
  m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_view->verticalHeader()->setMinimumSectionSize(m_view->fontMetrics().height() + 4);
  m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
  m_view->verticalHeader()->hide();
  m_view->horizontalHeader()->setStretchLastSection(true);
  new TimelineColumns(m_view->horizontalHeader());
  m_status = new QLabel(this);
  m_status->setObjectName("status");
  auto *split = new QSplitter(Qt::Vertical, this);
  split->addWidget(m_view);
  split->addWidget(m_pane);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  split->setChildrenCollapsible(false);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(buildSearchRow());
  layout->addWidget(buildFilterRow());
  layout->addWidget(split, 1);
  layout->addWidget(m_status);
  connect(m_loadTimer, &QTimer::timeout, this, &TimelineWindow::loadSlice);
  m_liveTimer->setSingleShot(true);
  m_liveTimer->setInterval(kLiveRefreshMs);
  connect(m_liveTimer, &QTimer::timeout, this, &TimelineWindow::flushLive);
  watchSelection();
  resize(defaultSize());
}

// The columns at their widths, the text with room for a few dozen characters.
QSize TimelineWindow::defaultSize() const {
  int width = 0;
  for (int column = 0; column < TimelineModel::TextColumn; ++column)
    width += m_view->horizontalHeader()->sectionSize(column);
  width += 24 * m_view->fontMetrics().averageCharWidth() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * m_view->frameWidth();
  const QMargins margins = layout()->contentsMargins();
  return {width + margins.left() + margins.right(), kDefaultHeight};
}

// A click changes the selection more than once (the old rows go, the new
// come): the pane is made once, when the event loop next turns.
void TimelineWindow::watchSelection() {
  m_detailsTimer->setSingleShot(true);
  connect(m_detailsTimer, &QTimer::timeout, this, &TimelineWindow::showDetails);
  const auto later = [this] { m_detailsTimer->start(0); };
  connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, later);
  connect(m_pane, &TimelinePane::markRequested, this, &TimelineWindow::markCurrentRow);
  // The rows the mark and the pane spoke of are gone.
  connect(m_model, &TimelineModel::modelReset, this, [this] {
    m_mark.reset();
    m_pane->showMark(m_mark);
    m_detailsTimer->start(0);
  });
}

void TimelineWindow::placeBeside(const QWidget *other) {
  const QScreen *screen = other ? other->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  // The frame the window system adds is not known before the window shows;
  // the other window's frame tells it.
  const QSize frame = other ? other->frameGeometry().size() - other->size() : QSize(0, 0);
  const QRect available = screen->availableGeometry();
  resize(size().boundedTo(available.size() - frame));
  const QRect keep = other ? other->frameGeometry() : QRect(available.topLeft(), QSize(0, 0));
  const QPoint corner = BoxPlacement::beside(keep, size() + frame, available);
  // A moved window keeps its place when it shows; once framed, the frame's
  // corner goes there.
  move(corner);
  new FramedPlacement(this, corner);
}

TimelineWindow::~TimelineWindow() = default;

QWidget *TimelineWindow::buildSearchRow() {
  auto *row = new QWidget(this);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  m_search = new QLineEdit(row);
  m_search->setObjectName("search");
  m_search->setPlaceholderText("Search");
  m_searchMode = new QComboBox(row);
  m_searchMode->setObjectName("searchMode");
  m_searchMode->addItems({"Text", "Hex"});
  QPushButton *previous = button("Previous", "previous", row);
  QPushButton *next = button("Next", "next", row);
  QPushButton *copy = button("Copy", "copy", row);
  copy->setToolTip("Copy the selected rows as tab-separated text (Ctrl+C)");
  // Ctrl+C copies the rows, not only the cell under the cursor; a box with
  // text of its own (the search, the pane) copies that instead.
  auto *copyKey = new QAction(row);
  copyKey->setShortcut(QKeySequence::Copy);
  row->addAction(copyKey);
  connect(copyKey, &QAction::triggered, this, &TimelineWindow::copySelection);
  QPushButton *exportRows = button("Export…", "export", row);
  QPushButton *open = button("Open…", "open", row);
  for (QWidget *w : std::initializer_list<QWidget *>{m_search, m_searchMode, previous, next})
    layout->addWidget(w);
  layout->addStretch();
  for (QWidget *w : {copy, exportRows, open})
    layout->addWidget(w);
  connect(m_search, &QLineEdit::returnPressed, this, [this] { find(true); });
  connect(next, &QPushButton::clicked, this, [this] { find(true); });
  connect(previous, &QPushButton::clicked, this, [this] { find(false); });
  connect(copy, &QPushButton::clicked, this, &TimelineWindow::copySelection);
  connect(exportRows, &QPushButton::clicked, this, &TimelineWindow::exportSelection);
  connect(open, &QPushButton::clicked, this, &TimelineWindow::chooseAndOpen);
  return row;
}

QWidget *TimelineWindow::buildFilterRow() {
  auto *row = new QWidget(this);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  const QList<QPair<QString, int>> sides = {{"app", 1}, {"device", 0}};
  for (const auto &[label, side] : sides) {
    auto *box = new QCheckBox(label, row);
    box->setObjectName("show_" + label);
    box->setChecked(true);
    connect(box, &QCheckBox::toggled, this,
            [this, side = side](bool on) { m_filter->setSideShown(side, on); });
    layout->addWidget(box);
  }
  layout->addSpacing(16);
  for (const KindBox &kind : kindBoxes()) {
    auto *box = new QCheckBox(kind.label, row);
    box->setObjectName(QString("show_") + kind.label);
    box->setChecked(true);
    connect(box, &QCheckBox::toggled, this, [this, kinds = kind.kinds](bool on) {
      for (const int k : kinds)
        m_filter->setKindShown(k, on);
    });
    layout->addWidget(box);
  }
  layout->addStretch();
  return row;
}

void TimelineWindow::setAppColour(const QColor &colour) {
  m_model->setAppColour(colour);
}

void TimelineWindow::setTable(const DisplayTable &table) {
  m_model->setTable(table);
}

bool TimelineWindow::openRecording(const QString &path) {
  emit openingRecording(path);
  m_loadTimer->stop();
  m_liveTimer->stop();
  m_live.clear();
  m_model->clear();
  m_reader = std::make_unique<RecordingReader>();
  if (!m_reader->open(path)) {
    m_status->setText(m_reader->error());
    m_reader.reset();
    return false;
  }
  m_loadingPath = path;
  setWindowTitle("Timeline - " + path);
  m_status->setText("reading " + path);
  m_loadTimer->start(0);
  return true;
}

bool TimelineWindow::isLoading() const {
  return m_loadTimer->isActive();
}

QString TimelineWindow::status() const {
  return m_status->text();
}

// Reads for at most kLoadSliceMs, then hands what it read to the table in
// one insertion and gives the event loop back.
void TimelineWindow::loadSlice() {
  QElapsedTimer clock;
  clock.start();
  QList<RecordEntry> batch;
  while (!m_reader->atEnd() && clock.elapsed() < kLoadSliceMs)
    batch.append(m_reader->read(64 * 1024));
  m_model->appendEntries(batch);
  if (m_reader->atEnd()) {
    finishLoading();
    return;
  }
  const qint64 percent = m_reader->size() > 0 ? m_reader->position() * 100 / m_reader->size() : 0;
  m_status->setText(QString("reading %1: %2 %").arg(m_loadingPath).arg(percent));
}

void TimelineWindow::finishLoading() {
  m_loadTimer->stop();
  QString text = QString("%1: %2 rows").arg(m_loadingPath).arg(m_model->rowCount());
  if (!m_reader->error().isEmpty())
    text += "; " + m_reader->error();
  if (m_reader->skippedLines() > 0)
    text += QString("; %1 lines skipped (%2)")
                .arg(m_reader->skippedLines())
                .arg(m_reader->firstProblem());
  if (m_reader->tornTail())
    text += "; the last line was cut short";
  m_status->setText(text);
  m_reader.reset();
#ifdef __GLIBC__
  // The records read were freed between the rows that stay, and the heap
  // holds on to those pages: a recording of small chunks would keep a
  // third more memory than its rows need.
  ::malloc_trim(0);
#endif
  emit loaded();
}

void TimelineWindow::addChunk(Side from, const QByteArray &bytes, qint64 time) {
  addLive(RecordEntry::data(time, from, bytes));
}

void TimelineWindow::addEvent(const RelayEvent &event) {
  addLive(RecordEntry::fromEvent(event));
}

// What waits is bounded by the refresh: the timer runs on the same event
// loop that delivers the chunks.
void TimelineWindow::addLive(RecordEntry entry) {
  m_live.append(std::move(entry));
  if (!m_liveTimer->isActive())
    m_liveTimer->start();
}

// A view scrolled to its end follows the new rows; one scrolled up stays.
void TimelineWindow::flushLive() {
  QScrollBar *bar = m_view->verticalScrollBar();
  const bool atBottom = bar->value() == bar->maximum();
  m_model->appendEntries(std::exchange(m_live, {}));
  if (atBottom)
    m_view->scrollToBottom();
}

void TimelineWindow::find(bool forward) {
  const QString text = m_search->text();
  QByteArray needle = CodePage::toBytes(text);
  if (m_searchMode->currentIndex() == 1) {
    const auto hex = TimelineModel::parseHex(text);
    if (!hex) {
      m_status->setText("\"" + text + "\" is not hexadecimal bytes");
      return;
    }
    needle = *hex;
  }
  if (needle.isEmpty())
    return;
  const QModelIndex current = m_filter->mapToSource(m_view->currentIndex());
  const int from = current.isValid() ? current.row() : (forward ? -1 : m_model->rowCount());
  const auto accept = [this](int row) { return m_filter->accepts(row); };
  auto found = m_model->find(needle, from, forward, accept);
  bool wrapped = false;
  if (!found) {
    found = m_model->find(needle, forward ? -1 : m_model->rowCount(), forward, accept);
    wrapped = found.has_value();
  }
  if (!found) {
    m_status->setText("\"" + text + "\" not found");
    return;
  }
  const QModelIndex at = m_filter->mapFromSource(m_model->index(*found, 0));
  m_view->setCurrentIndex(at);
  m_view->selectRow(at.row());
  m_view->scrollTo(at);
  m_status->setText(
      QString("row %1%2").arg(at.row() + 1).arg(wrapped ? " (from the other end)" : ""));
}

// The rows of the model selected, in order, up to `limit` of them, and how
// many there are in all. Whole rows are selected, so the ranges are counted
// rather than walked: a selection of a million rows costs no more than the
// rows taken.
QList<int> TimelineWindow::selectedRows(qsizetype limit, qsizetype *count) const {
  std::vector<std::pair<int, int>> spans;
  for (const QItemSelectionRange &range : m_view->selectionModel()->selection())
    spans.emplace_back(range.top(), range.bottom());
  std::sort(spans.begin(), spans.end());
  QList<int> rows;
  qsizetype total = 0;
  int done = -1; // the last row taken: ranges of several columns may share rows
  for (auto [top, bottom] : spans) {
    top = qMax(top, done + 1);
    if (top > bottom)
      continue;
    total += bottom - top + 1;
    // The filter keeps the model's order, so the rows come out in order.
    for (int row = top; row <= bottom && rows.size() < limit; ++row)
      rows.append(m_filter->mapToSource(m_filter->index(row, 0)).row());
    done = bottom;
  }
  if (count)
    *count = total;
  return rows;
}

void TimelineWindow::markCurrentRow() {
  const QModelIndex current = m_filter->mapToSource(m_view->currentIndex());
  const std::optional<qint64> time =
      current.isValid() ? m_model->timeAt(current.row()) : std::nullopt;
  if (!time) {
    m_status->setText("click a row to mark first");
    return;
  }
  m_mark = time;
  m_pane->showMark(m_mark);
  showDetails();
}

void TimelineWindow::showDetails() {
  qsizetype selected = 0;
  const QList<int> rows = selectedRows(TimelineDetails::kMaxRows, &selected);
  m_pane->showDetails(TimelineDetails::describe(*m_model, rows, selected, m_mark));
}

void TimelineWindow::copySelection() {
  QApplication::clipboard()->setText(m_model->copyText(selectedRows()));
}

void TimelineWindow::exportSelection() {
  const QList<int> rows = selectedRows();
  if (rows.isEmpty()) {
    m_status->setText("select the rows to export first");
    return;
  }
  const QString path = m_chooser(this, true);
  if (path.isEmpty())
    return;
  const bool csv = path.endsWith(".csv", Qt::CaseInsensitive);
  QSaveFile file(path);
  const bool ok =
      file.open(QIODevice::WriteOnly) &&
      file.write(csv ? m_model->exportCsv(rows) : m_model->exportJsonLines(rows)) >= 0 &&
      file.commit();
  m_status->setText(ok ? QString("%1 rows exported to %2").arg(rows.size()).arg(path)
                       : "cannot export to " + path + ": " + file.errorString());
}

void TimelineWindow::chooseAndOpen() {
  const QString path = m_chooser(this, false);
  if (!path.isEmpty())
    openRecording(path);
}
