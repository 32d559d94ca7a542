#pragma once

#include "displaytable.h"
#include "recordentry.h"
#include "timelinebytes.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>

#include <deque>
#include <functional>
#include <optional>

// The conversation as a table: one row per chunk and per event, in the order
// they came, with the local time of day (the date in its tooltip), the gap
// to the row before, the side, the kind, the bytes in hexadecimal and as
// text through the display table.
//
// It holds at most maxRows() rows. Past that the oldest tenth goes at once,
// and a note in the first row tells how many went. A cell shows at most
// kMaxShownBytes of a chunk; search, copy and export use all of it.
class TimelineModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { TimeColumn, GapColumn, SideColumn, KindColumn, HexColumn, TextColumn, ColumnCount };
  // What a row holds: Data, one of the event kinds (RelayEvent::Kind + 1),
  // the recording's first record, or the note on dropped rows.
  enum RowKind : quint8 { Data = 0, FirstEventKind = 1, Header = 9, Note = 10 };
  static constexpr int kKindCount = 11;
  static constexpr int KindRole = Qt::UserRole;
  // The side as its number (0 device, 1 application), -1 for rows of no side.
  static constexpr int SideRole = Qt::UserRole + 1;
  static constexpr qsizetype kDefaultMaxRows = 1'000'000;
  static constexpr qsizetype kMaxShownBytes = 64;

  explicit TimelineModel(QObject *parent = nullptr);
  ~TimelineModel() override;

  void setMaxRows(qsizetype rows);
  qsizetype maxRows() const { return m_maxRows; }
  void setTable(const DisplayTable &table);
  // The application's bytes take the colour the traffic view gives them; the device's are black.
  void setAppColour(const QColor &colour);

  void appendChunk(Side from, const QByteArray &bytes, qint64 time);
  void appendEvent(const RelayEvent &event);
  void appendEntries(const QList<RecordEntry> &entries);
  void clear();
  qint64 droppedRows() const { return m_dropped; }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  RowKind kindAt(int row) const;
  // -1 for rows of no side.
  int sideAt(int row) const;
  // The time of a row, none for the note.
  std::optional<qint64> timeAt(int row) const;
  // A data row's bytes, valid until the model next changes; empty for others.
  QByteArrayView bytesAt(int row) const;
  static QString kindName(int kind);

  // The next row after `from` (or before it, backwards) whose bytes hold
  // `needle`, or whose event text holds it; rows `accept` refuses are passed
  // over. `from` may be -1 or rowCount() to search from an end.
  std::optional<int> find(const QByteArray &needle, int from, bool forward,
                          const std::function<bool(int)> &accept = {}) const;
  // "50 49 4e 47", "50494E47": the bytes; nullopt for anything else.
  static std::optional<QByteArray> parseHex(const QString &text);

  // The rows given as JSON Lines (the recording's format) or as CSV with a
  // heading line; copy text is tab-separated, one line per row.
  QByteArray exportJsonLines(const QList<int> &rows) const;
  QByteArray exportCsv(const QList<int> &rows) const;
  QString copyText(const QList<int> &rows) const;

private:
  // 24 bytes a row: a chunk's bytes lie in m_bytes, an event in m_entries.
  struct Row {
    qint64 time;
    quint32 ref;    // data: the block of its bytes; others: the number of its entry
    quint32 offset; // data: where in the block
    quint32 size;   // data: how many bytes
    RowKind kind;
    qint8 side;
  };

  void appendRows(const QList<RecordEntry> &entries, qsizetype from);
  Row rowFor(const RecordEntry &entry);
  void dropOldest();
  void forgetBefore(qsizetype rows);
  bool hasNote() const { return m_dropped > 0; }
  const Row *rowAt(int row) const;
  QByteArrayView bytesOf(const Row &row) const;
  const RecordEntry &entryOf(const Row &row) const;
  qint64 gapAt(int row) const;
  QString hexOf(const Row &row, qsizetype limit) const;
  QString textOf(const Row &row, qsizetype limit) const;
  QString cell(const Row &row, int column, qsizetype limit) const;
  QStringList fields(int row) const;

  std::deque<Row> m_rows;
  TimelineBytes m_bytes;
  std::deque<RecordEntry> m_entries; // events and first records, in the order of their rows
  quint32 m_firstEntry = 0;          // the number of m_entries.front()
  qsizetype m_maxRows = kDefaultMaxRows;
  qint64 m_dropped = 0;
  qint64 m_lastDroppedTime = 0;
  DisplayTable m_table;
  QColor m_appColour = QColor(0, 0, 255);
};
