// The timeline window with real widgets: a recording opened through its
// button, searched, filtered, copied and exported as a user would, and the
// live conversation appended.

#include "epochclock.h"
#include "freshconfigfolder.h"
#include "recordformat.h"
#include "recordingwriter.h"
#include "timelinecolumns.h"
#include "timelinefilter.h"
#include "timelineformat.h"
#include "timelinemodel.h"
#include "timelinepane.h"
#include "timelinewindow.h"
#include "userinput.h"
#include "waitfor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// AddGlobalTestEnvironment takes ownership of the object and runs its SetUp before the first test;
// keeping the pointer in a variable makes the call run at static initialisation.
[[maybe_unused]] ::testing::Environment *const freshConfig =
    ::testing::AddGlobalTestEnvironment(new FreshConfigFolder);

// Where the timeline keeps its column widths.
QString keptFile() {
  return FreshConfigFolder::path() + "/ostrel-monitor/ostrel-monitor.conf";
}

// Times are in microseconds: kT0 + 10 * kMs exports with the fraction .010000, ten milliseconds
// after kT0.
constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000; // 2026-12-17T10:00:00Z
constexpr qint64 kMs = 1000;
using E = RelayEvent;

// The conversation of an attached application: open, 7E1, DTR, a break,
// PING, PONG, the device dropping CTS, close.
void writeConversation(const QString &path) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.start(path, {"5.0", "COM2", "COM1", "9600,N,8,1"}, kT0));
  // With the recording's own first row, the rows the tests index are: 0 recording, 1 open, 2
  // settings, 3 lines, 4 and 5 break, 6 PING, 7 PONG, 8 lines, 9 close.
  writer.writeEvent(E::open(kT0 + 1 * kMs));
  writer.writeEvent(E::settings(kT0 + 2 * kMs, 9600, 7, E::Parity::Even, 1, E::By::Application));
  // Side::Virtual shows as "app" and Side::Device as "device" in the text column, in copies and in
  // exports.
  writer.writeEvent(E::lines(kT0 + 3 * kMs, Side::Virtual, E::Dtr, E::Dtr));
  writer.writeEvent(E::breakSignal(kT0 + 4 * kMs, true));
  writer.writeEvent(E::breakSignal(kT0 + 5 * kMs, false));
  writer.writeData(Side::Virtual, "PING", kT0 + 10 * kMs);
  writer.writeData(Side::Device, "PONG", kT0 + 20 * kMs);
  writer.writeEvent(E::lines(kT0 + 30 * kMs, Side::Device, E::Cts, 0));
  writer.writeEvent(E::close(kT0 + 40 * kMs));
  writer.stop();
}

class TimelineWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Instead of a dialog, the chooser returns exportTo when asked to save and openFrom otherwise,
    // both read at click time, so tests set them before clicking.
    window.setFileChooser([this](QWidget *, bool save) { return save ? exportTo : openFrom; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // EXPECT_NE, because ASSERT macros work only in functions returning void; a missing name gives
  // the caller nullptr.
  template <typename W> W *child(const QString &name) {
    W *w = window.findChild<W *>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }

  void openWithTheButton(const QString &path) {
    openFrom = path;
    bool loaded = false;
    QObject::connect(&window, &TimelineWindow::loaded, &window, [&] { loaded = true; });
    UserInput::click(child<QPushButton>("open"));
    // The load may finish only after the event loop has run, as the large recording shows, hence
    // the wait of up to 30 s.
    ASSERT_TRUE(waitFor([&] { return loaded; }, 30000));
  }

  // The kind column of the rows shown, for a look at the whole table at once.
  QString shownKinds() {
    // The view's model is what is shown, so rows hidden by a filter are absent here.
    QStringList kinds;
    QAbstractItemModel *m = window.table()->model();
    for (int r = 0; r < m->rowCount(); ++r)
      kinds << m->index(r, TimelineModel::KindColumn).data().toString();
    return kinds.join(' ');
  }

  QString currentText() {
    return window.table()
        ->currentIndex()
        .siblingAtColumn(TimelineModel::TextColumn)
        .data()
        .toString();
  }

  void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTableView *view = window.table();
    const QRect rect = view->visualRect(view->model()->index(row, TimelineModel::KindColumn));
    UserInput::activateWindowOf(view);
    // The window is activated first so that later key presses such as Ctrl+C and Ctrl+M reach the
    // table.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
  }

  QTemporaryDir dir;
  TimelineWindow window;
  QString openFrom;
  QString exportTo;
};

TEST_F(TimelineWindowTest, ARecordingOpensWithItsEventsInRowsOfTheirOwn) {
  writeConversation(dir.path() + "/rec.jsonl");
  openWithTheButton(dir.path() + "/rec.jsonl");
  EXPECT_EQ(shownKinds(), "recording open settings lines break break data data lines close");
  const QAbstractItemModel *m = window.table()->model();
  EXPECT_EQ(m->index(2, TimelineModel::TextColumn).data().toString(),
            "settings 9600 7 even 1 (application)");
  EXPECT_EQ(m->index(3, TimelineModel::TextColumn).data().toString(), "lines app dtr=1");
  EXPECT_EQ(m->index(4, TimelineModel::TextColumn).data().toString(), "break on");
  EXPECT_EQ(m->index(8, TimelineModel::TextColumn).data().toString(), "lines device cts=0");
  EXPECT_EQ(m->index(7, TimelineModel::HexColumn).data().toString(), "50 4F 4E 47");
  EXPECT_TRUE(window.status().contains("10 rows")) << window.status().toStdString();
}

TEST_F(TimelineWindowTest, SearchGoesToTheNextAndPreviousHitAsTextOrHex) {
  writeConversation(dir.path() + "/rec.jsonl");
  openWithTheButton(dir.path() + "/rec.jsonl");
  UserInput::typeOver(child<QLineEdit>("search"), "PONG");
  UserInput::press(Qt::Key_Return);
  EXPECT_EQ(currentText(), "PONG");

  UserInput::click(child<QComboBox>("searchMode"));
  UserInput::press(Qt::Key_Down);
  UserInput::press(Qt::Key_Return);
  // Down then Return in the open list picks the entry after the first one; the ASSERT makes sure
  // that is Hex.
  ASSERT_EQ(child<QComboBox>("searchMode")->currentText(), "Hex");
  // Lower case and spaces are accepted: these three bytes match PING in row 6.
  UserInput::typeOver(child<QLineEdit>("search"), "50 49 4e");
  UserInput::click(child<QPushButton>("previous"));
  EXPECT_EQ(currentText(), "PING");
  UserInput::click(child<QPushButton>("next"));
  EXPECT_EQ(currentText(), "PING") << "the only hit, found again from the other end";
  EXPECT_TRUE(window.status().contains("other end")) << window.status().toStdString();

  UserInput::typeOver(child<QLineEdit>("search"), "5G");
  UserInput::click(child<QPushButton>("next"));
  EXPECT_TRUE(window.status().contains("not hexadecimal")) << window.status().toStdString();
}

TEST_F(TimelineWindowTest, CheckboxesFilterBySideAndKind) {
  writeConversation(dir.path() + "/rec.jsonl");
  openWithTheButton(dir.path() + "/rec.jsonl");
  // Hiding the device side removes PONG (row 7) and the device's lines (row 8).
  UserInput::click(child<QCheckBox>("show_device"));
  EXPECT_EQ(shownKinds(), "recording open settings lines break break data close");
  UserInput::click(child<QCheckBox>("show_break"));
  UserInput::click(child<QCheckBox>("show_open/close"));
  EXPECT_EQ(shownKinds(), "recording settings lines data");
  UserInput::click(child<QCheckBox>("show_device"));
  // With device back on and data off, the rows left are the settings and both lines rows.
  UserInput::click(child<QCheckBox>("show_data"));
  EXPECT_EQ(shownKinds(), "recording settings lines lines");

  // A search passes over the rows hidden.
  UserInput::typeOver(child<QLineEdit>("search"), "PING");
  UserInput::press(Qt::Key_Return);
  // PING lies only in a hidden data row, so it is not found.
  EXPECT_TRUE(window.status().contains("not found")) << window.status().toStdString();
}

TEST_F(TimelineWindowTest, SelectedRowsAreCopiedAndExported) {
  writeConversation(dir.path() + "/rec.jsonl");
  openWithTheButton(dir.path() + "/rec.jsonl");
  struct Way {
    const char *name;
    std::function<void()> copy;
  } ways[] = {{"the Copy button", [&] { UserInput::click(child<QPushButton>("copy")); }},
              {"Ctrl+C in the table", [] { UserInput::press(Qt::Key_C, Qt::ControlModifier); }}};
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    // Row 6 then Shift on row 7 selects PING and PONG; the export cases below use that selection
    // too.
    clickRow(6);
    clickRow(7, Qt::ShiftModifier);
    // A known text on the clipboard keeps a copy that writes nothing from passing on the text the
    // previous way left there.
    QApplication::clipboard()->setText("untouched");
    way.copy();
    const QStringList copied = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 2) << QApplication::clipboard()->text().toStdString();
    // Only the tail is compared: side, kind, hex and text, separated by tabs.
    EXPECT_TRUE(copied[0].endsWith("\tapp\tdata\t50 49 4E 47\tPING")) << copied[0].toStdString();
    EXPECT_TRUE(copied[1].endsWith("\tdevice\tdata\t50 4F 4E 47\tPONG")) << copied[1].toStdString();
  }

  // The extension picks the format. gap_ms is measured from the previous row: PING at 10 ms
  // follows the break's end at 5 ms, giving 5.000; PONG at 20 ms gives 10.000.
  struct Case {
    QString name;
    QByteArray content;
  } cases[] = {{"rows.jsonl", RecordFormat::data(kT0 + 10 * kMs, Side::Virtual, "PING") +
                                  RecordFormat::data(kT0 + 20 * kMs, Side::Device, "PONG")},
               {"rows.csv", "time,gap_ms,side,kind,hex,text\r\n"
                            "2026-12-17T10:00:00.010000Z,5.000,app,data,50 49 4E 47,PING\r\n"
                            "2026-12-17T10:00:00.020000Z,10.000,device,data,50 4F 4E 47,PONG\r\n"}};
  for (const Case &c : cases) {
    exportTo = dir.path() + "/" + c.name;
    UserInput::click(child<QPushButton>("export"));
    QFile file(exportTo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name.toStdString();
    EXPECT_EQ(file.readAll(), c.content) << c.name.toStdString();
    EXPECT_TRUE(window.status().contains("2 rows exported")) << window.status().toStdString();
  }
}

TEST_F(TimelineWindowTest, ALargeRecordingLoadsInSlicesWhileTheEventLoopRuns) {
  const QString path = dir.path() + "/large.jsonl";
  constexpr int kRecords = 20000;
  {
    RecordingWriter writer;
    ASSERT_TRUE(writer.start(path, {"5.0", "COM2", "COM1", "9600,N,8,1"}, kT0));
    const QByteArray chunk(1000, 'q');
    // Timestamps one microsecond apart, sides alternating, make 20000 data rows behind the
    // recording row.
    for (int i = 0; i < kRecords; ++i)
      writer.writeData(i % 2 ? Side::Device : Side::Virtual, chunk, kT0 + i);
    writer.stop();
  }
  // Each slice is one insertion; the ticks tell whether the event loop ran
  // between two of them.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  // A 0 ms timer fires once per pass of the event loop, so ticks counts passes.
  ticker.start(0);
  QList<int> ticksAtInsertion;
  QObject::connect(window.model(), &TimelineModel::rowsInserted, &window,
                   [&] { ticksAtInsertion.append(ticks); });
  openFrom = path;
  bool loaded = false;
  QObject::connect(&window, &TimelineWindow::loaded, &window, [&] { loaded = true; });
  UserInput::click(child<QPushButton>("open"));
  EXPECT_TRUE(window.isLoading());
  EXPECT_EQ(window.model()->rowCount(), 0) << "nothing is read before the event loop runs";
  ASSERT_TRUE(waitFor([&] { return loaded; }, 60000));
  EXPECT_EQ(window.model()->rowCount(), kRecords + 1);
  ASSERT_GE(ticksAtInsertion.size(), 2) << "read in more than one slice";
  for (qsizetype i = 1; i < ticksAtInsertion.size(); ++i)
    EXPECT_GT(ticksAtInsertion[i], ticksAtInsertion[i - 1]) << "the event loop ran between slices";
  EXPECT_FALSE(window.isLoading());
}

TEST_F(TimelineWindowTest, AFileThatCannotBeReadSaysWhy) {
  openFrom = dir.path() + "/absent.jsonl";
  UserInput::click(child<QPushButton>("open"));
  // The failure is reported at once: the status names the file and no load is left running.
  EXPECT_TRUE(window.status().contains("absent.jsonl")) << window.status().toStdString();
  EXPECT_FALSE(window.isLoading());
}

TEST_F(TimelineWindowTest, TheLiveConversationIsFollowedAtTheBottom) {
  for (int i = 0; i < 200; ++i)
    window.addChunk(i % 2 ? Side::Device : Side::Virtual, QByteArray::number(i), kT0 + i * kMs);
  window.addEvent(E::pause(kT0 + 300 * kMs, Side::Device, true));
  // Chunks and events are held until the next refresh.
  EXPECT_EQ(window.model()->rowCount(), 0) << "rows come in at the next refresh, together";
  QSignalSpy inserted(window.model(), &TimelineModel::rowsInserted);
  ASSERT_TRUE(waitFor([&] { return window.model()->rowCount() == 201; }));
  // All 201 rows arrive in a single insertion.
  EXPECT_EQ(inserted.count(), 1);
  QScrollBar *bar = window.table()->verticalScrollBar();
  ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  EXPECT_EQ(window.model()->index(200, TimelineModel::TextColumn).data().toString(),
            "pause device on");
  // Scrolled up by the user, the view stays where it is.
  bar->setValue(0);
  window.addChunk(Side::Device, "late", kT0 + 400 * kMs);
  ASSERT_TRUE(waitFor([&] { return window.model()->rowCount() == 202; }));
  // A view not at the bottom is not moved when rows arrive.
  EXPECT_EQ(bar->value(), 0);
}

// Previous in hex mode walks the hits towards the start, one at a time, and
// from the first goes round to the last.
TEST_F(TimelineWindowTest, HexSearchGoesBackwardsHitByHitAndRoundTheEnd) {
  const QString path = dir.path() + "/three.jsonl";
  {
    RecordingWriter writer;
    ASSERT_TRUE(writer.start(path, {"5.0", "COM2", "COM1", "9600,N,8,1"}, kT0));
    // The second chunk lacks the bytes, and the fourth matches only the first of the two, so
    // exactly three rows are hits.
    const char *chunks[] = {"\x01\xfe one", "nothing", "\x01\xfe two", "\x01\xfd",
                            "\x01\xfe three"};
    for (int i = 0; i < 5; ++i)
      writer.writeData(Side::Device, chunks[i], kT0 + i * kMs);
    writer.stop();
  }
  openWithTheButton(path);
  UserInput::click(child<QComboBox>("searchMode"));
  UserInput::press(Qt::Key_Down);
  UserInput::press(Qt::Key_Return);
  UserInput::typeOver(child<QLineEdit>("search"), "01 FE");
  struct Step {
    QString text;
    bool wrapped;
  } steps[] = {{"\x01\xfe three", false},
               {"\x01\xfe two", false},
               {"\x01\xfe one", false},
               {"\x01\xfe three", true}};
  // The first Previous lands on the last hit; from the first hit it goes round to the last and the
  // status says so.
  for (const Step &step : steps) {
    UserInput::click(child<QPushButton>("previous"));
    const QModelIndex current = window.table()->currentIndex();
    EXPECT_EQ(current.siblingAtColumn(TimelineModel::HexColumn).data().toString().left(5), "01 FE");
    // mid(2) drops the two raw bytes and compares only the readable tail.
    EXPECT_TRUE(currentText().endsWith(step.text.mid(2))) << currentText().toStdString();
    EXPECT_EQ(window.status().contains("other end"), step.wrapped) << window.status().toStdString();
  }
}

// At the size it opens with, the time of day and 16 bytes of hex show whole
// and the text has room; a column the user widens stays so at the next start,
// kept in the user's configuration folder and nowhere else.
TEST_F(TimelineWindowTest, ColumnsShowTimeAndHexWholeAndKeepTheWidthsGiven) {
  const QString path = dir.path() + "/sixteen.jsonl";
  {
    RecordingWriter writer;
    ASSERT_TRUE(writer.start(path, {"5.0", "COM2", "COM1", "9600,N,8,1"}, kT0));
    // 123'456 is 123.456 ms, so the time of day has an uneven fraction.
    writer.writeData(Side::Device, "0123456789ABCDEF", kT0 + 123'456);
    writer.stop();
  }
  QTemporaryDir runFolder;
  const QString before = QDir::currentPath();
  // The run starts in an empty folder, so any file written to the working folder would show in the
  // check below.
  QDir::setCurrent(runFolder.path());
  openWithTheButton(path);
  QTableView *view = window.table();
  QHeaderView *header = view->horizontalHeader();
  const QFontMetrics metrics = view->fontMetrics();
  const auto fits = [&](int column) {
    const QString text = view->model()->index(1, column).data().toString();
    // Row 1 is the data row; a column fits when its text plus two average characters is no wider
    // than the section.
    return metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth() <=
           header->sectionSize(column);
  };
  EXPECT_EQ(view->model()->index(1, TimelineModel::TimeColumn).data().toString(),
            TimelineFormat::timeOfDay(kT0 + 123'456));
  EXPECT_TRUE(fits(TimelineModel::TimeColumn)) << header->sectionSize(TimelineModel::TimeColumn);
  EXPECT_TRUE(fits(TimelineModel::HexColumn)) << header->sectionSize(TimelineModel::HexColumn);
  EXPECT_GE(header->sectionSize(TimelineModel::TextColumn), 16 * metrics.averageCharWidth());
  EXPECT_LE(header->sectionViewportPosition(TimelineModel::TextColumn) +
                16 * metrics.averageCharWidth(),
            view->viewport()->width())
      << "the text is in sight";

  // The Hex column's right edge, dragged 60 pixels on.
  const int column = TimelineModel::HexColumn;
  const int wide = header->sectionSize(column) + 60;
  // The press lands on the last pixel of the section, where the header's resize handle is; the
  // move comes in two steps.
  const QPoint edge(header->sectionViewportPosition(column) + header->sectionSize(column) - 1,
                    header->height() / 2);
  QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
  QTest::mouseMove(header->viewport(), edge + QPoint(30, 0));
  QTest::mouseMove(header->viewport(), edge + QPoint(60, 0));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, edge + QPoint(60, 0));
  ASSERT_EQ(header->sectionSize(column), wide);
  // The widths reach the kept file only after a while, hence the wait.
  ASSERT_TRUE(waitFor([] { return QFile::exists(keptFile()); }));
  EXPECT_EQ(QDir(runFolder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList())
      << "nothing in the folder the monitor runs in";
  QDir::setCurrent(before);

  // A new window reads the widths back from the kept file.
  TimelineWindow next;
  EXPECT_EQ(next.table()->horizontalHeader()->sectionSize(column), wide);
  EXPECT_EQ(next.table()->horizontalHeader()->sectionSize(TimelineModel::TimeColumn),
            header->sectionSize(TimelineModel::TimeColumn));
  // Removing the file lets later tests start from the default widths.
  QFile::remove(keptFile());
}

// A row marked with Ctrl+M; the rows selected then show in the pane with
// their bytes as a hex dump and their time from the mark. Another recording
// forgets the mark.
TEST_F(TimelineWindowTest, ThePaneShowsTheSelectedBytesAndTheirTimeFromTheMark) {
  writeConversation(dir.path() + "/rec.jsonl");
  openWithTheButton(dir.path() + "/rec.jsonl");
  TimelinePane *pane = window.pane();
  EXPECT_EQ(pane->markText(), "No row marked");
  clickRow(6); // PING, at 10 ms
  UserInput::press(Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(window.markedTime(), kT0 + 10 * kMs);
  EXPECT_TRUE(pane->markText().contains(TimelineFormat::timeOfDay(kT0 + 10 * kMs)));

  clickRow(7); // PONG, at 20 ms
  ASSERT_TRUE(waitFor([&] { return pane->details().contains("PONG"); }))
      << pane->details().toStdString();
  // The first line gives time of day, side and kind, byte count and the offset from the mark; the
  // hex dump follows.
  EXPECT_TRUE(pane->details().startsWith(TimelineFormat::timeOfDay(kT0 + 20 * kMs) +
                                         "  device data, 4 bytes  +10.000 ms from the marked row\n"
                                         "00000000  50 4F 4E 47 "))
      << pane->details().toStdString();
  // Shift from row 5 selects the break's end, PING and PONG: -5.000, +0.000 and +10.000 ms from
  // the mark.
  clickRow(5, Qt::ShiftModifier); // the break's end, PING, PONG
  ASSERT_TRUE(waitFor([&] { return pane->details().contains("PING"); }));
  EXPECT_TRUE(pane->details().contains("app break  -5.000 ms from the marked row\nbreak off\n"))
      << pane->details().toStdString();
  EXPECT_TRUE(pane->details().contains("app data, 4 bytes  +0.000 ms from the marked row\n"));

  // Reopening even the same recording clears the mark and the pane.
  openWithTheButton(dir.path() + "/rec.jsonl");
  EXPECT_EQ(window.markedTime(), std::nullopt);
  EXPECT_EQ(pane->markText(), "No row marked");
  ASSERT_TRUE(waitFor([&] { return pane->details().isEmpty(); }));
}

} // namespace
