/*
 * Holds the timeline as compact rows: a data row points into TimelineBytes by block number and
 * offset, and any other row points into the kept entries by a wrapping serial number.
 * appendEntries turns record entries into rows in one insertion; past the row bound it drops the
 * oldest rows in bulk and keeps a note at view row 0 that counts them. rowAt maps view rows past
 * that note. Cell texts, colours, search and the CSV, JSON-lines and tab-separated exports are
 * made on demand from the rows.
 */
#include "timelinemodel.h"

#include "codepage.h"
#include "epochclock.h"
#include "recordformat.h"
#include "timelineformat.h"
#include "trafficrenderer.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// headerData indexes this by column number, so the order follows the column numbers.
const QStringList kHeadings = {"Time", "Gap (ms)", "Side", "Kind", "Hex", "Text"};

// Data takes its own side; lines, state and pause events the event's side; open, close and break
// the application's; settings the application's only when it made them. Capture, a missing event
// and any other kind give -1.
int sideNumberOf(const RecordEntry &entry) {
  if (entry.type == RecordEntry::Type::Data)
    return sideNumber(entry.side);
  if (!entry.event)
    return -1;
  using Kind = RelayEvent::Kind;
  switch (entry.event->kind()) {
  case Kind::Lines:
  case Kind::State:
  case Kind::Pause:
    return sideNumber(entry.event->side());
  case Kind::Open:
  case Kind::Close:
  case Kind::Break:
    return sideNumber(Side::Virtual); // the application's doing
  case Kind::Settings:
    return entry.event->by() == RelayEvent::By::Application ? sideNumber(Side::Virtual) : -1;
  case Kind::Capture:
    return -1;
  }
  return -1;
}

QString headerText(const QJsonObject &header) {
  return "recording " + QString::fromUtf8(QJsonDocument(header).toJson(QJsonDocument::Compact));
}

// A field of a CSV line, quoted when it has to be.
QString csvField(const QString &field) {
  // Example: a,b becomes "a,b" and say "hi" becomes "say ""hi""", with inner quotes doubled.
  if (!field.contains(QRegularExpression("[,\"\r\n]")))
    return field;
  return '"' + QString(field).replace('"', "\"\"") + '"';
}

} // namespace

TimelineModel::TimelineModel(QObject *parent) : QAbstractTableModel(parent) {}

TimelineModel::~TimelineModel() = default;

void TimelineModel::setMaxRows(qsizetype rows) {
  // Raising the bound to at least 10 keeps the tenth that dropOldest removes at one row or more.
  m_maxRows = qMax<qsizetype>(rows, 10);
}

void TimelineModel::setTable(const DisplayTable &table) {
  m_table = table;
  // Only the text column depends on the table, so only it is refreshed.
  if (!m_rows.empty())
    emit dataChanged(index(0, TextColumn), index(rowCount() - 1, TextColumn));
}

void TimelineModel::setAppColour(const QColor &colour) {
  m_appColour = colour;
  if (!m_rows.empty())
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::ForegroundRole});
}

TimelineModel::Row TimelineModel::rowFor(const RecordEntry &entry) {
  Row row{entry.time, 0, 0, 0, Data, qint8(sideNumberOf(entry))};
  if (entry.type == RecordEntry::Type::Data) {
    // The bytes are copied into the packed blocks; the row keeps only their block number, offset
    // and size.
    const TimelineBytes::Place place = m_bytes.append(entry.bytes);
    row.ref = place.block;
    row.offset = place.offset;
    row.size = quint32(entry.bytes.size());
    return row;
  }
  // Event kinds become row kinds by an offset from FirstEventKind, the reverse of kindName; an
  // entry without an event counts as a header.
  row.kind = entry.type == RecordEntry::Type::Header || !entry.event
                 ? Header
                 : RowKind(int(entry.event->kind()) + FirstEventKind);
  // A serial number counting on from m_firstEntry, so it stays valid while older entries are
  // erased; entryOf subtracts m_firstEntry to index.
  row.ref = m_firstEntry + quint32(m_entries.size());
  m_entries.push_back(entry);
  return row;
}

void TimelineModel::appendChunk(Side from, const QByteArray &bytes, qint64 time) {
  appendEntries({RecordEntry::data(time, from, bytes)});
}

void TimelineModel::appendEvent(const RelayEvent &event) {
  appendEntries({RecordEntry::fromEvent(event)});
}

// One insertion for the whole batch, so views and proxies update once.
void TimelineModel::appendEntries(const QList<RecordEntry> &entries) {
  if (entries.isEmpty())
    return;
  // Example: m_maxRows 1000 and a batch of 1200 clear the model, count 200 as dropped, and insert
  // rows 0 to 1000, the note plus the newest 1000; the last dropped entry's time becomes the
  // reference for the first kept row's gap.
  const qsizetype excess = entries.size() - m_maxRows;
  if (excess > 0) {
    // A batch beyond the bound: only its newest rows stay, under the note;
    // the others are never stored.
    clear();
    m_lastDroppedTime = entries[excess - 1].time;
    beginInsertRows({}, 0, int(m_maxRows));
    m_dropped = excess;
    appendRows(entries, excess);
    endInsertRows();
    return;
  }
  const int first = rowCount();
  beginInsertRows({}, first, first + int(entries.size()) - 1);
  appendRows(entries, 0);
  endInsertRows();
  // The rows are inserted first and trimmed after, so the trim removes rows the views already know
  // of.
  if (qsizetype(m_rows.size()) > m_maxRows)
    dropOldest();
}

void TimelineModel::appendRows(const QList<RecordEntry> &entries, qsizetype from) {
  for (qsizetype i = from; i < entries.size(); ++i)
    m_rows.push_back(rowFor(entries[i]));
}

// A tenth goes at once, so that a full timeline does not remove rows one by
// one for every chunk that comes.
void TimelineModel::dropOldest() {
  // Example: m_maxRows 1000 and 1001 rows drop max(1, 100) = 100 rows; a batch that reaches 1500
  // rows drops 500.
  const qsizetype count = qMax<qsizetype>(m_rows.size() - m_maxRows, m_maxRows / 10);
  const bool noted = hasNote();
  // With a note already there, the stored rows start at view row 1.
  const int first = noted ? 1 : 0;
  beginRemoveRows({}, first, first + int(count) - 1);
  // Read before the rows are erased: the last dropped row's time is what the first kept row's gap
  // is measured from.
  m_lastDroppedTime = m_rows[size_t(count - 1)].time;
  forgetBefore(count);
  // An existing note only changes its count, so its row is refreshed; otherwise the note is
  // inserted as a new row 0 once the removal is done.
  if (noted) {
    m_dropped += count;
    endRemoveRows();
    emit dataChanged(index(0, 0), index(0, ColumnCount - 1));
    return;
  }
  endRemoveRows();
  beginInsertRows({}, 0, 0);
  m_dropped = count;
  endInsertRows();
}

// Removes the first rows with the bytes and entries only they used. The
// block of the last data row removed may hold bytes of rows that stay.
void TimelineModel::forgetBefore(qsizetype rows) {
  std::optional<quint32> lastBlock;
  std::optional<quint32> lastEntry;
  // Only the last removed data row's block and the last removed event row's entry are needed,
  // since references rise in row order.
  for (auto it = m_rows.begin(); it != m_rows.begin() + rows; ++it)
    (it->kind == Data ? lastBlock : lastEntry) = it->ref;
  m_rows.erase(m_rows.begin(), m_rows.begin() + rows);
  if (lastBlock)
    m_bytes.dropBefore(*lastBlock);
  if (lastEntry) {
    // Example: m_firstEntry 5 and a last removed ref of 7 erase three entries and leave
    // m_firstEntry at 8.
    const quint32 gone = *lastEntry - m_firstEntry + 1;
    m_entries.erase(m_entries.begin(), m_entries.begin() + qMin<qsizetype>(gone, m_entries.size()));
    m_firstEntry += gone;
  }
}

void TimelineModel::clear() {
  beginResetModel();
  m_rows.clear();
  m_bytes.clear();
  m_entries.clear();
  m_firstEntry = 0;
  m_dropped = 0;
  m_lastDroppedTime = 0;
  endResetModel();
}

int TimelineModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_rows.size()) + (hasNote() ? 1 : 0);
}

int TimelineModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

const TimelineModel::Row *TimelineModel::rowAt(int row) const {
  const qsizetype at = row - (hasNote() ? 1 : 0);
  // Null for the note row and for rows out of range; the accessors below give the note's defaults
  // then.
  return at >= 0 && at < qsizetype(m_rows.size()) ? &m_rows[size_t(at)] : nullptr;
}

TimelineModel::RowKind TimelineModel::kindAt(int row) const {
  const Row *r = rowAt(row);
  return r ? r->kind : Note;
}

int TimelineModel::sideAt(int row) const {
  const Row *r = rowAt(row);
  return r ? r->side : -1;
}

std::optional<qint64> TimelineModel::timeAt(int row) const {
  const Row *r = rowAt(row);
  return r ? std::optional<qint64>(r->time) : std::nullopt;
}

QByteArrayView TimelineModel::bytesAt(int row) const {
  const Row *r = rowAt(row);
  return r ? bytesOf(*r) : QByteArrayView();
}

QByteArrayView TimelineModel::bytesOf(const Row &row) const {
  return row.kind == Data ? m_bytes.at({row.ref, row.offset}, row.size) : QByteArrayView();
}

const RecordEntry &TimelineModel::entryOf(const Row &row) const {
  return m_entries[size_t(quint32(row.ref - m_firstEntry))];
}

QString TimelineModel::kindName(int kind) {
  if (kind == Data)
    return "data";
  if (kind == Header)
    return "recording";
  if (kind == Note)
    return "note";
  return RelayEvent::kindName(RelayEvent::Kind(kind - FirstEventKind));
}

qint64 TimelineModel::gapAt(int row) const {
  const Row *r = rowAt(row);
  if (!r)
    return 0;
  const Row *before = rowAt(row - 1);
  if (before)
    return r->time - before->time;
  // The first stored row's gap is measured from the last dropped row's time when rows were
  // dropped, and is 0 otherwise.
  return hasNote() ? r->time - m_lastDroppedTime : 0;
}

QString TimelineModel::hexOf(const Row &row, qsizetype limit) const {
  if (row.kind != Data)
    return {};
  const QByteArrayView bytes = bytesOf(row);
  const QByteArrayView shown = bytes.first(qMin(limit, bytes.size()));
  const QString hex =
      QString::fromLatin1(QByteArray::fromRawData(shown.data(), shown.size()).toHex(' ').toUpper());
  return shown.size() < bytes.size() ? hex + " …" : hex;
}

QString TimelineModel::textOf(const Row &row, qsizetype limit) const {
  if (row.kind == Note)
    return QString("%1 older rows dropped: the timeline keeps the newest %2")
        .arg(m_dropped)
        .arg(m_maxRows);
  if (row.kind == Header)
    return headerText(entryOf(row).header);
  if (row.kind != Data)
    return entryOf(row).event->describe();
  StampState unused;
  const QByteArrayView bytes = bytesOf(row);
  // fromRawData wraps the block's memory without copying; it is used only within this call.
  const QByteArray shown = QByteArray::fromRawData(bytes.data(), qMin(limit, bytes.size()));
  const QString text =
      CodePage::toText(TrafficRenderer::displayText(row.side, shown, m_table, false, 0, unused));
  return shown.size() < bytes.size() ? text + " …" : text;
}

QString TimelineModel::cell(const Row &row, int column, qsizetype limit) const {
  switch (column) {
  case TimeColumn:
    return TimelineFormat::timeOfDay(row.time);
  case SideColumn:
    return row.side < 0 ? QString() : RecordFormat::sideName(sideOf(row.side));
  case KindColumn:
    return kindName(row.kind);
  case HexColumn:
    return hexOf(row, limit);
  case TextColumn:
    return textOf(row, limit);
  }
  return {};
}

QVariant TimelineModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  // The index check above rules out rows past the end, so a null rowAt here means the note row,
  // drawn from this placeholder.
  static const Row note{0, 0, 0, 0, Note, -1};
  const Row *row = rowAt(index.row());
  const Row &r = row ? *row : note;
  switch (role) {
  case Qt::DisplayRole:
    if (index.column() == GapColumn)
      return row ? QString::number(double(gapAt(index.row())) / 1000.0, 'f', 3) : QString();
    return cell(r, index.column(), kMaxShownBytes);
  case Qt::ToolTipRole:
    return index.column() == TimeColumn && row ? TimelineFormat::fullTime(r.time) : QVariant();
  case Qt::ForegroundRole:
    // Rows with no side, the note among them, are grey; device rows black; application rows the
    // chosen colour.
    if (r.side < 0)
      return QColor(Qt::darkGray);
    return r.side == 0 ? QColor(Qt::black) : m_appColour;
  case KindRole:
    return int(r.kind);
  case SideRole:
    return int(r.side);
  }
  return {};
}

QVariant TimelineModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < ColumnCount)
    return kHeadings[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}

std::optional<int> TimelineModel::find(const QByteArray &needle, int from, bool forward,
                                       const std::function<bool(int)> &accept) const {
  if (needle.isEmpty())
    return std::nullopt;
  const QString needleText = CodePage::toText(needle);
  const int step = forward ? 1 : -1;
  // The search starts one step past `from`, so repeating it from a hit moves on; rows that
  // `accept` rejects are skipped.
  for (int row = from + step; row >= 0 && row < rowCount(); row += step) {
    const Row *r = rowAt(row);
    if (!r || (accept && !accept(row)))
      continue;
    // Data rows match their raw bytes exactly; other rows match their described text
    // case-insensitively, with the needle read through the code page.
    const bool hit = r->kind == Data ? bytesOf(*r).contains(needle)
                                     : textOf(*r, 0).contains(needleText, Qt::CaseInsensitive);
    if (hit)
      return row;
  }
  return std::nullopt;
}

std::optional<QByteArray> TimelineModel::parseHex(const QString &text) {
  QString digits = text;
  // Whitespace, colons and commas are separators; what remains must be a non-zero, even count of
  // hex digits. Example: "0d:0a" gives two bytes, "abc" gives no result.
  digits.remove(QRegularExpression("[\\s:,]"));
  static const QRegularExpression hex("^([0-9A-Fa-f]{2})+$");
  if (!hex.match(digits).hasMatch())
    return std::nullopt;
  return QByteArray::fromHex(digits.toLatin1());
}

QStringList TimelineModel::fields(int row) const {
  const Row *r = rowAt(row);
  if (!r)
    return {};
  // Limits are the row's full size, so exports carry every byte unlike the capped display cells;
  // the note row gives no fields.
  return {QString::fromLatin1(EpochClock::toIso(r->time)),
          QString::number(double(gapAt(row)) / 1000.0, 'f', 3),
          cell(*r, SideColumn, 0),
          cell(*r, KindColumn, 0),
          hexOf(*r, r->size),
          textOf(*r, r->size)};
}

QByteArray TimelineModel::exportJsonLines(const QList<int> &rows) const {
  QByteArray out;
  for (const int row : rows) {
    const Row *r = rowAt(row);
    if (!r)
      continue; // the note is no record
    // Data rows are written from the packed bytes; header and event rows encode their kept entry
    // again.
    out += r->kind == Data ? RecordFormat::data(r->time, sideOf(r->side), bytesOf(*r))
                           : RecordFormat::encode(entryOf(*r));
  }
  return out;
}

QByteArray TimelineModel::exportCsv(const QList<int> &rows) const {
  QString out = "time,gap_ms,side,kind,hex,text\r\n";
  for (const int row : rows) {
    QStringList line = fields(row);
    if (line.isEmpty())
      continue;
    for (QString &field : line)
      field = csvField(field);
    out += line.join(',') + "\r\n";
  }
  return out.toUtf8();
}

QString TimelineModel::copyText(const QList<int> &rows) const {
  QString out;
  for (const int row : rows) {
    QStringList line = fields(row);
    // The note has no fields, so its copied line holds only its kind and its count text.
    if (line.isEmpty())
      line = {QString(),      QString(), QString(),
              kindName(Note), QString(), textOf(Row{0, 0, 0, 0, Note, -1}, 0)};
    for (QString &field : line)
      field.replace(QRegularExpression("[\t\r\n]"), " ");
    out += line.join('\t') + '\n';
  }
  return out;
}
