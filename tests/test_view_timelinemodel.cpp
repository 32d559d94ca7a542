// The timeline's table: its rows and cells, the bound with its note, the
// filter, the search, and copy and export of rows.

#include "displaytable.h"
#include "recordformat.h"
#include "timelinebytes.h"
#include "timelinefilter.h"
#include "timelinemodel.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <malloc.h>

namespace {

// A whole number of seconds in microseconds, so the fractions below come only from the offsets
// added.
constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000; // 2026-12-17T10:00:00Z
constexpr qint64 kMs = 1000;
using M = TimelineModel;

QString cell(const M &model, int row, int column, int role = Qt::DisplayRole) {
  // Reads one cell through the model's own index and data calls, for any role.
  return model.data(model.index(row, column), role).toString();
}

// What the heap holds now, small blocks and large ones alike.
qint64 heapInUse() {
  // glibc's mallinfo2: uordblks counts bytes in use from the main heap, and hblkhd counts bytes in
  // mmap'd blocks.
  const struct mallinfo2 info = ::mallinfo2();
  return qint64(info.uordblks) + qint64(info.hblkhd);
}

// open, 19200 by the application, PING, PONG, the device's CTS, close.
void fill(M &model) {
  // Six rows at 0, 1, 100, 112.5, 200 and 300 ms after kT0, giving the gaps checked below.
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
  // Gap is the milliseconds since the previous row, with three decimals and 0.000 for the first;
  // PONG is 112'500 - 100'000 µs after PING, shown as 12.500.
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
  // The time of day to the microsecond in the cell, the date in its tooltip.
  const QDateTime local = QDateTime::fromSecsSinceEpoch(kT0 / 1'000'000);
  // PONG's time cell: the local time of day plus its microsecond fraction.
  EXPECT_EQ(cell(model, 3, M::TimeColumn), local.toString("hh:mm:ss") + ".112500");
  const QString tip = cell(model, 3, M::TimeColumn, Qt::ToolTipRole);
  EXPECT_TRUE(tip.contains(local.toString("yyyy-MM-dd hh:mm:ss") + ".112500 local time"))
      << tip.toStdString();
  EXPECT_TRUE(tip.endsWith("\n2026-12-17T10:00:00.112500Z")) << tip.toStdString();
}

TEST(TimelineModel, SidesShowInTheirColoursAndTextGoesThroughTheDisplayTable) {
  M model;
  fill(model);
  const auto colour = [&](int row) {
    return model.data(model.index(row, M::SideColumn), Qt::ForegroundRole).value<QColor>();
  };
  // App rows default to blue and device rows to black. setAppColour emits one dataChanged and
  // changes only the app rows.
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
  // The display table rewrites only the text column; the hex column still shows the raw bytes.
  EXPECT_EQ(cell(model, 2, M::TextColumn), "PING<CR><LF>");
  EXPECT_EQ(cell(model, 2, M::HexColumn), "50 49 4E 47 0D 0A") << "hex shows the bytes";
}

TEST(TimelineModel, ALongChunkShowsItsStartButIsSearchedAndExportedWhole) {
  M model;
  QByteArray chunk(M::kMaxShownBytes + 100, 'a');
  chunk.append("NEEDLE");
  model.appendChunk(Side::Device, chunk, kT0);
  // The text cell is cut at kMaxShownBytes and gets " …" (two characters). find and export still
  // use the whole chunk, so NEEDLE past the cut is found.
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
  // The 101st row passes the bound of 100. Ten rows go in one removal and a note row goes in
  // front, giving 1 + 91 rows.
  model.appendChunk(Side::Device, "100", kT0 + 100 * kMs);
  EXPECT_EQ(removed.count(), 1) << "a tenth goes at once";
  EXPECT_EQ(model.droppedRows(), 10);
  ASSERT_EQ(model.rowCount(), 1 + 91);
  EXPECT_EQ(model.kindAt(0), M::Note);
  EXPECT_EQ(cell(model, 0, M::KindColumn), "note");
  EXPECT_TRUE(cell(model, 0, M::TextColumn).startsWith("10 older rows dropped"));
  EXPECT_EQ(cell(model, 1, M::TextColumn), "10");
  EXPECT_EQ(cell(model, 1, M::GapColumn), "1.000") << "the gap counts from the row dropped";
  // Ten more rows pass the bound again: another ten go, the single note now counts 20, and the row
  // count stays at 92.
  for (int i = 101; i < 111; ++i)
    model.appendChunk(Side::Device, QByteArray::number(i), kT0 + i * kMs);
  EXPECT_EQ(model.droppedRows(), 20);
  EXPECT_EQ(model.rowCount(), 1 + 91);
  EXPECT_TRUE(cell(model, 0, M::TextColumn).startsWith("20 older rows dropped"));
  EXPECT_EQ(cell(model, 1, M::TextColumn), "20");
}

// Rows of every size, some larger than a block of storage, with events
// between them, through many drops at the bound: every row left holds its
// own bytes and event, though rows dropped shared their storage.
TEST(TimelineModel, RowsKeepTheirBytesAndEventsThroughDrops) {
  M model;
  model.setMaxRows(50);
  // Sizes repeat by i % 7 and include ones just under a block and over two blocks, so rows
  // straddle block boundaries.
  const qsizetype sizes[] = {
      0, 1, 7, 1000, TimelineBytes::kBlockBytes - 3, 2 * TimelineBytes::kBlockBytes + 5, 16};
  const auto bytesOf = [&](int i) {
    return QByteArray(sizes[i % 7], char('a' + i % 26)) + QByteArray::number(i);
  };
  constexpr int kRows = 400;
  for (int i = 0; i < kRows; ++i) {
    // Each i with i % 5 == 3 is an event; every other i is a chunk.
    if (i % 5 == 3)
      model.appendEvent(
          RelayEvent::state(kT0 + i * kMs, Side::Device, "error", QString::number(i)));
    else
      model.appendChunk(Side::Device, bytesOf(i), kT0 + i * kMs);
  }
  // With a bound of 50, most of the 400 rows were dropped.
  ASSERT_GT(model.droppedRows(), kRows - 60);
  for (int row = 1; row < model.rowCount(); ++row) {
    // Row 0 is the note, so the loop starts at 1. Each row's i is recovered from its time, which
    // was set to kT0 + i ms.
    const int i = int((*model.timeAt(row) - kT0) / kMs);
    if (i % 5 == 3) {
      EXPECT_EQ(cell(model, row, M::TextColumn), "state device error: " + QString::number(i));
      continue;
    }
    EXPECT_EQ(model.bytesAt(row), bytesOf(i)) << i;
    EXPECT_EQ(RecordFormat::decode(model.exportJsonLines({row}))->bytes, bytesOf(i)) << i;
  }
}

// The bound a timeline has unless told otherwise, reached as a long
// session reaches it: a million small chunks, then one more. The rows cost
// little more than their bytes, however many there are.
TEST(TimelineModel, AtTheDefaultBoundOfAMillionRowsTheNoteTellsAndRowsStaySmall) {
  constexpr qsizetype kMillion = 1'000'000;
  constexpr qint64 kHeapPerRow = 64; // 16 bytes of data and the row's own fields
  M model;
  const qint64 heapBefore = heapInUse();
  const QByteArray small(16, 's');
  // Entries go in through appendEntries in batches of 10'000.
  for (qsizetype at = 0; at < kMillion;) {
    QList<RecordEntry> batch;
    for (; at < kMillion && batch.size() < 10'000; ++at)
      batch.append(RecordEntry::data(kT0 + at, Side::Device, small + QByteArray::number(at)));
    model.appendEntries(batch);
  }
  EXPECT_EQ(model.rowCount(), kMillion);
  EXPECT_EQ(model.droppedRows(), 0);
  // Heap growth per row stays under kHeapPerRow bytes.
  EXPECT_LT((heapInUse() - heapBefore) / kMillion, kHeapPerRow);

  // One row past the default million: 100000 rows go, leaving the note, 900000 old rows and the
  // new one.
  model.appendChunk(Side::Device, "one more", kT0 + kMillion);
  EXPECT_EQ(model.droppedRows(), kMillion / 10);
  ASSERT_EQ(model.rowCount(), 1 + kMillion + 1 - kMillion / 10);
  EXPECT_EQ(model.kindAt(0), M::Note);
  EXPECT_EQ(cell(model, 0, M::TextColumn),
            "100000 older rows dropped: the timeline keeps the newest 1000000");
  // Row 1 holds entry 100000, the oldest kept.
  EXPECT_EQ(model.bytesAt(1), small + "100000");
  EXPECT_EQ(cell(model, model.rowCount() - 1, M::TextColumn), "one more");
  EXPECT_LT((heapInUse() - heapBefore) / kMillion, kHeapPerRow);
  // The note shows whatever the filter hides.
  TimelineFilter filter(&model);
  filter.setKindShown(M::Data, false);
  ASSERT_EQ(filter.rowCount(), 1);
  EXPECT_EQ(filter.index(0, M::KindColumn).data().toString(), "note");
}

TEST(TimelineModel, ABatchBeyondTheBoundKeepsItsNewestRows) {
  M model;
  model.setMaxRows(50);
  QList<RecordEntry> batch;
  for (int i = 0; i < 130; ++i)
    batch.append(RecordEntry::data(kT0 + i, Side::Virtual, QByteArray::number(i)));
  QSignalSpy inserted(&model, &M::rowsInserted);
  // 130 entries meet a bound of 50 in one batch. The oldest 80 never appear, so there is one
  // rowsInserted and row 1 reads "80".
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
  // from is excluded: -1 searches forward from before row 0, and 7 (the row count) searches
  // backward from past the last row. A match never spans two rows, and event text matches whatever
  // its letter case.
  for (const Case &c : cases)
    EXPECT_EQ(model.find(c.needle, c.from, c.forward), c.found) << c.name;
  // Side 1 is the app side, so hiding it puts both PING rows out of the accept callback's reach.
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
  // An event kind's filter number is its RelayEvent::Kind plus M::FirstEventKind.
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
  // Hex digits are read in pairs, with spaces or colons allowed between them; an odd count,
  // non-hex text or nothing gives no bytes.
  for (const Case &c : cases)
    EXPECT_EQ(M::parseHex(c.text), c.bytes) << c.text.toStdString();
}

TEST(TimelineModel, SelectedRowsExportAsTheRecordingsLinesOrAsCsv) {
  M model;
  // With a bound of 10, the twelve rows below leave two dropped and a note at row 0.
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

  // The note row writes nothing, and each other row is written as the record RecordFormat makes
  // for it.
  EXPECT_EQ(model.exportJsonLines({0, 2, 5}),
            RecordFormat::data(kT0 + 112'500, Side::Device, "PONG") + RecordFormat::event(lost))
      << "the note is no record";
  // CSV quotes a field holding a comma or quotes and doubles the quotes inside it. The state row's
  // gap is 500 - 300 = 200 ms.
  EXPECT_EQ(model.exportCsv({2, 5}),
            "time,gap_ms,side,kind,hex,text\r\n"
            "2026-12-17T10:00:00.112500Z,12.500,device,data,50 4F 4E 47,PONG\r\n"
            "2026-12-17T10:00:00.500000Z,200.000,device,state,,"
            "\"state device error: gone, \"\"really\"\"\"\r\n");
  // Each row is tab-joined and ends in a newline, so two rows split into three parts, the last one
  // empty.
  const QStringList copied = model.copyText({0, 1}).split('\n');
  ASSERT_EQ(copied.size(), 3);
  EXPECT_TRUE(copied[0].startsWith("\t\t\tnote\t\t2 older rows dropped"))
      << copied[0].toStdString();
  EXPECT_EQ(copied[1], "2026-12-17T10:00:00.100000Z\t99.000\tapp\tdata\t50 49 4E 47 0D 0A\tPING  ")
      << "tabs and line ends inside a field become spaces";
}

// Blocks go as the rows that used them go, and a place in a block that went
// reads as nothing rather than as other bytes.
TEST(TimelineBytes, BlocksGoWithTheirRows) {
  TimelineBytes store;
  const QByteArray chunk(1000, 'c');
  QList<TimelineBytes::Place> places;
  for (int i = 0; i < 1000; ++i)
    places.append(store.append(chunk));
  // A chunk larger than a block takes up a block of three blocks' size, and "after" starts a new
  // block.
  const TimelineBytes::Place big = store.append(QByteArray(3 * TimelineBytes::kBlockBytes, 'b'));
  const TimelineBytes::Place after = store.append("after");
  EXPECT_EQ(store.at(places[500], 1000), chunk);
  EXPECT_EQ(store.at(big, 3 * TimelineBytes::kBlockBytes).size(), 3 * TimelineBytes::kBlockBytes);
  EXPECT_EQ(store.at(after, 5), "after");
  EXPECT_EQ(store.at(after, 6), QByteArrayView()) << "beyond what the block holds";

  // Every block before the big one goes; places that pointed into them now read as empty.
  store.dropBefore(big.block);
  EXPECT_EQ(store.at(places[0], 1000), QByteArrayView());
  EXPECT_EQ(store.at(big, 3).size(), 3);
  EXPECT_EQ(store.heldBytes(), 4 * TimelineBytes::kBlockBytes) << "the big block and the last";
  // Dropping before an older block frees nothing more.
  store.dropBefore(places[0].block);
  EXPECT_EQ(store.heldBytes(), 4 * TimelineBytes::kBlockBytes) << "blocks gone stay gone";
  store.clear();
  EXPECT_EQ(store.heldBytes(), 0);
}

} // namespace
