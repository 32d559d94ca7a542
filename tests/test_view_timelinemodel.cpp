// The timeline's table: its rows and cells, the bound with its note, the
// filter, the search, and copy and export of rows.

#include "displaytable.h"
#include "recordformat.h"
#include "timelinefilter.h"
#include "timelinemodel.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000; // 2026-12-17T10:00:00Z
constexpr qint64 kMs = 1000;
using M = TimelineModel;

QString cell(const M &model, int row, int column, int role = Qt::DisplayRole) {
  return model.data(model.index(row, column), role).toString();
}

// open, 19200 by the application, PING, PONG, the device's CTS, close.
void fill(M &model) {
  model.appendEvent(RelayEvent::open(kT0));
  model.appendEvent(RelayEvent::settings(kT0 + 1 * kMs, 19200, 8, RelayEvent::Parity::None, 1,
                                         RelayEvent::By::Application));
  model.appendChunk(Side::Virtual, "PING\r\n", kT0 + 100 * kMs);
  model.appendChunk(Side::Device, "PONG", kT0 + 112'500);
  model.appendEvent(RelayEvent::lines(kT0 + 200 * kMs, Side::Device, RelayEvent::Cts, 0));
  model.appendEvent(RelayEvent::close(kT0 + 300 * kMs));
}

TEST(TimelineModel, ChunksAndEventsHaveRowsOfTheirOwnInOrder) {
  M model;
  fill(model);
  ASSERT_EQ(model.rowCount(), 6);
  ASSERT_EQ(model.columnCount(), M::ColumnCount);
  struct Row {
    QString gap, side, kind, hex, text;
  } rows[] = {{"0.000", "app", "open", "", "open"},
              {"1.000", "app", "settings", "", "settings 19200 8 none 1 (application)"},
              {"99.000", "app", "data", "50 49 4E 47 0D 0A", "PING\r\n"},
              {"12.500", "device", "data", "50 4F 4E 47", "PONG"},
              {"87.500", "device", "lines", "", "lines device cts=0"},
              {"100.000", "app", "close", "", "close"}};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(cell(model, r, M::GapColumn), rows[r].gap) << r;
    EXPECT_EQ(cell(model, r, M::SideColumn), rows[r].side) << r;
    EXPECT_EQ(cell(model, r, M::KindColumn), rows[r].kind) << r;
    EXPECT_EQ(cell(model, r, M::HexColumn), rows[r].hex) << r;
    EXPECT_EQ(cell(model, r, M::TextColumn), rows[r].text) << r;
  }
  const QString local =
      QDateTime::fromMSecsSinceEpoch((kT0 + 112'500) / 1000).toString("yyyy-MM-dd hh:mm:ss.zzz");
  EXPECT_EQ(cell(model, 3, M::TimeColumn), local);
  EXPECT_TRUE(local.endsWith(":00.112"));
  EXPECT_EQ(cell(model, 3, M::TimeColumn, Qt::ToolTipRole), "2026-12-17T10:00:00.112500Z");
}

TEST(TimelineModel, SidesShowInTheirColoursAndTextGoesThroughTheDisplayTable) {
  M model;
  fill(model);
  const auto colour = [&](int row) {
    return model.data(model.index(row, M::SideColumn), Qt::ForegroundRole).value<QColor>();
  };
  EXPECT_EQ(colour(2), QColor(0, 0, 255));
  EXPECT_EQ(colour(3), QColor(Qt::black));
  QSignalSpy changed(&model, &M::dataChanged);
  model.setAppColour(QColor(255, 128, 0));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(colour(2), QColor(255, 128, 0));
  EXPECT_EQ(colour(3), QColor(Qt::black));

  DisplayTable table;
  table.setEntry('\r', "<CR>");
  table.setEntry('\n', "<LF>");
  model.setTable(table);
  EXPECT_EQ(cell(model, 2, M::TextColumn), "PING<CR><LF>");
  EXPECT_EQ(cell(model, 2, M::HexColumn), "50 49 4E 47 0D 0A") << "hex shows the bytes";
}

TEST(TimelineModel, ALongChunkShowsItsStartButIsSearchedAndExportedWhole) {
  M model;
  QByteArray chunk(M::kMaxShownBytes + 100, 'a');
  chunk.append("NEEDLE");
  model.appendChunk(Side::Device, chunk, kT0);
  EXPECT_TRUE(cell(model, 0, M::TextColumn).endsWith(" …"));
  EXPECT_EQ(cell(model, 0, M::TextColumn).size(), M::kMaxShownBytes + 2);
  EXPECT_EQ(model.find("NEEDLE", -1, true), 0);
  EXPECT_EQ(RecordFormat::decode(model.exportJsonLines({0}))->bytes, chunk);
}

TEST(TimelineModel, BeyondItsBoundTheOldestRowsGoAndANoteSaysHowMany) {
  M model;
  model.setMaxRows(100);
  for (int i = 0; i < 100; ++i)
    model.appendChunk(Side::Device, QByteArray::number(i), kT0 + i * kMs);
  EXPECT_EQ(model.rowCount(), 100);
  EXPECT_EQ(model.droppedRows(), 0);
  QSignalSpy removed(&model, &M::rowsRemoved);
  model.appendChunk(Side::Device, "100", kT0 + 100 * kMs);
  EXPECT_EQ(removed.count(), 1) << "a tenth goes at once";
  EXPECT_EQ(model.droppedRows(), 10);
  ASSERT_EQ(model.rowCount(), 1 + 91);
  EXPECT_EQ(model.kindAt(0), M::Note);
  EXPECT_EQ(cell(model, 0, M::KindColumn), "note");
  EXPECT_TRUE(cell(model, 0, M::TextColumn).startsWith("10 older rows dropped"));
  EXPECT_EQ(cell(model, 1, M::TextColumn), "10");
  EXPECT_EQ(cell(model, 1, M::GapColumn), "1.000") << "the gap counts from the row dropped";
  for (int i = 101; i < 111; ++i)
    model.appendChunk(Side::Device, QByteArray::number(i), kT0 + i * kMs);
  EXPECT_EQ(model.droppedRows(), 20);
  EXPECT_EQ(model.rowCount(), 1 + 91);
  EXPECT_TRUE(cell(model, 0, M::TextColumn).startsWith("20 older rows dropped"));
  EXPECT_EQ(cell(model, 1, M::TextColumn), "20");
}

TEST(TimelineModel, ABatchBeyondTheBoundKeepsItsNewestRows) {
  M model;
  model.setMaxRows(50);
  QList<RecordEntry> batch;
  for (int i = 0; i < 130; ++i)
    batch.append(RecordEntry::data(kT0 + i, Side::Virtual, QByteArray::number(i)));
  QSignalSpy inserted(&model, &M::rowsInserted);
  model.appendEntries(batch);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(model.rowCount(), 51);
  EXPECT_EQ(model.droppedRows(), 80);
  EXPECT_EQ(cell(model, 1, M::TextColumn), "80");
  EXPECT_EQ(cell(model, 50, M::TextColumn), "129");
}

TEST(TimelineModel, SearchFindsBytesAndEventsBothWaysPastFilteredRows) {
  M model;
  fill(model);
  model.appendChunk(Side::Virtual, "PING", kT0 + 400 * kMs);
  TimelineFilter filter(&model);
  struct Case {
    const char *name;
    QByteArray needle;
    int from;
    bool forward;
    std::optional<int> found;
  } cases[] = {
      {"first from the start", "PING", -1, true, 2},
      {"the next one", "PING", 2, true, 6},
      {"none after the last", "PING", 6, true, std::nullopt},
      {"backwards from the end", "PING", 7, false, 6},
      {"backwards from a hit", "PING", 6, false, 2},
      {"bytes across no row", "GP", -1, true, std::nullopt},
      {"raw bytes", "\r\n", -1, true, 2},
      {"an event's text", "19200", -1, true, 1},
      {"an event's text whatever the case", "CTS", -1, true, 4},
      {"nothing", "", -1, true, std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(model.find(c.needle, c.from, c.forward), c.found) << c.name;
  filter.setSideShown(1, false);
  const auto accept = [&](int row) { return filter.accepts(row); };
  EXPECT_EQ(model.find("PING", -1, true, accept), std::nullopt);
  EXPECT_EQ(model.find("PONG", -1, true, accept), 3);
}

TEST(TimelineModel, TheFilterShowsTheSidesAndKindsChosen) {
  M model;
  fill(model);
  TimelineFilter filter(&model);
  const auto shownKinds = [&] {
    QStringList kinds;
    for (int r = 0; r < filter.rowCount(); ++r)
      kinds << filter.index(r, M::KindColumn).data().toString() + "/" +
                   filter.index(r, M::SideColumn).data().toString();
    return kinds.join(' ');
  };
  EXPECT_EQ(shownKinds(), "open/app settings/app data/app data/device lines/device close/app");
  filter.setSideShown(0, false);
  EXPECT_EQ(shownKinds(), "open/app settings/app data/app close/app");
  filter.setSideShown(0, true);
  filter.setKindShown(M::Data, false);
  EXPECT_EQ(shownKinds(), "open/app settings/app lines/device close/app");
  filter.setKindShown(M::Data, true);
  filter.setKindShown(int(RelayEvent::Kind::Lines) + M::FirstEventKind, false);
  filter.setKindShown(int(RelayEvent::Kind::Settings) + M::FirstEventKind, false);
  EXPECT_EQ(shownKinds(), "open/app data/app data/device close/app");
  model.appendEvent(RelayEvent::capture(kT0, true));
  filter.setSideShown(0, false);
  filter.setSideShown(1, false);
  EXPECT_EQ(shownKinds(), "capture/") << "a row of no side shows whatever the sides";
}

TEST(TimelineModel, HexSearchTextIsReadAsBytes) {
  struct Case {
    QString text;
    std::optional<QByteArray> bytes;
  } cases[] = {{"50494E47", QByteArray("PING")}, {"50 49 4e 47", QByteArray("PING")},
               {"0d:0a", QByteArray("\r\n")},    {"5", std::nullopt},
               {"PING", std::nullopt},           {"", std::nullopt}};
  for (const Case &c : cases)
    EXPECT_EQ(M::parseHex(c.text), c.bytes) << c.text.toStdString();
}

TEST(TimelineModel, SelectedRowsExportAsTheRecordingsLinesOrAsCsv) {
  M model;
  model.setMaxRows(10);
  fill(model);
  const RelayEvent lost =
      RelayEvent::state(kT0 + 500 * kMs, Side::Device, "error", "gone, \"really\"");
  model.appendEvent(lost);
  for (int i = 0; i < 5; ++i)
    model.appendChunk(Side::Device, "x", kT0 + 600 * kMs + i);
  // open and settings went: the note, PING, PONG, lines, close, the state, x...
  ASSERT_EQ(model.kindAt(0), M::Note);
  ASSERT_EQ(cell(model, 5, M::KindColumn), "state");

  EXPECT_EQ(model.exportJsonLines({0, 2, 5}),
            RecordFormat::data(kT0 + 112'500, Side::Device, "PONG") + RecordFormat::event(lost))
      << "the note is no record";
  EXPECT_EQ(model.exportCsv({2, 5}),
            "time,gap_ms,side,kind,hex,text\r\n"
            "2026-12-17T10:00:00.112500Z,12.500,device,data,50 4F 4E 47,PONG\r\n"
            "2026-12-17T10:00:00.500000Z,200.000,device,state,,"
            "\"state device error: gone, \"\"really\"\"\"\r\n");
  const QStringList copied = model.copyText({0, 1}).split('\n');
  ASSERT_EQ(copied.size(), 3);
  EXPECT_TRUE(copied[0].startsWith("\t\t\tnote\t\t2 older rows dropped"))
      << copied[0].toStdString();
  EXPECT_EQ(copied[1], "2026-12-17T10:00:00.100000Z\t99.000\tapp\tdata\t50 49 4E 47 0D 0A\tPING  ")
      << "tabs and line ends inside a field become spaces";
}

} // namespace
