// The timeline window with real widgets: a recording opened through its
// button, searched, filtered, copied and exported as a user would, and the
// live conversation appended.

#include "epochclock.h"
#include "recordformat.h"
#include "recordingwriter.h"
#include "timelinefilter.h"
#include "timelinemodel.h"
#include "timelinewindow.h"
#include "userinput.h"
#include "waitfor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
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

constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000; // 2026-12-17T10:00:00Z
constexpr qint64 kMs = 1000;
using E = RelayEvent;

// The conversation of an attached application: open, 7E1, DTR, a break,
// PING, PONG, the device dropping CTS, close.
void writeConversation(const QString &path) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.start(path, {"5.0", "COM2", "COM1", "9600,N,8,1"}, kT0));
  writer.writeEvent(E::open(kT0 + 1 * kMs));
  writer.writeEvent(E::settings(kT0 + 2 * kMs, 9600, 7, E::Parity::Even, 1, E::By::Application));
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
    window.setFileChooser([this](QWidget *, bool save) { return save ? exportTo : openFrom; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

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
    ASSERT_TRUE(waitFor([&] { return loaded; }, 30000));
  }

  // The kind column of the rows shown, for a look at the whole table at once.
  QString shownKinds() {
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
  ASSERT_EQ(child<QComboBox>("searchMode")->currentText(), "Hex");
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
  UserInput::click(child<QCheckBox>("show_device"));
  EXPECT_EQ(shownKinds(), "recording open settings lines break break data close");
  UserInput::click(child<QCheckBox>("show_break"));
  UserInput::click(child<QCheckBox>("show_open/close"));
  EXPECT_EQ(shownKinds(), "recording settings lines data");
  UserInput::click(child<QCheckBox>("show_device"));
  UserInput::click(child<QCheckBox>("show_data"));
  EXPECT_EQ(shownKinds(), "recording settings lines lines");

  // A search passes over the rows hidden.
  UserInput::typeOver(child<QLineEdit>("search"), "PING");
  UserInput::press(Qt::Key_Return);
  EXPECT_TRUE(window.status().contains("not found")) << window.status().toStdString();
}

TEST_F(TimelineWindowTest, SelectedRowsAreCopiedAndExported) {
  writeConversation(dir.path() + "/rec.jsonl");
  openWithTheButton(dir.path() + "/rec.jsonl");
  clickRow(6);
  clickRow(7, Qt::ShiftModifier);
  QApplication::clipboard()->setText("untouched");
  UserInput::click(child<QPushButton>("copy"));
  const QStringList copied = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(copied.size(), 2);
  EXPECT_TRUE(copied[0].endsWith("\tapp\tdata\t50 49 4E 47\tPING")) << copied[0].toStdString();
  EXPECT_TRUE(copied[1].endsWith("\tdevice\tdata\t50 4F 4E 47\tPONG")) << copied[1].toStdString();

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
    for (int i = 0; i < kRecords; ++i)
      writer.writeData(i % 2 ? Side::Device : Side::Virtual, chunk, kT0 + i);
    writer.stop();
  }
  // Each slice is one insertion; the ticks tell whether the event loop ran
  // between two of them.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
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
  EXPECT_TRUE(window.status().contains("absent.jsonl")) << window.status().toStdString();
  EXPECT_FALSE(window.isLoading());
}

TEST_F(TimelineWindowTest, TheLiveConversationIsFollowedAtTheBottom) {
  for (int i = 0; i < 200; ++i)
    window.addChunk(i % 2 ? Side::Device : Side::Virtual, QByteArray::number(i), kT0 + i * kMs);
  window.addEvent(E::pause(kT0 + 300 * kMs, Side::Device, true));
  EXPECT_EQ(window.model()->rowCount(), 0) << "rows come in at the next refresh, together";
  QSignalSpy inserted(window.model(), &TimelineModel::rowsInserted);
  ASSERT_TRUE(waitFor([&] { return window.model()->rowCount() == 201; }));
  EXPECT_EQ(inserted.count(), 1);
  QScrollBar *bar = window.table()->verticalScrollBar();
  ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  EXPECT_EQ(window.model()->index(200, TimelineModel::TextColumn).data().toString(),
            "pause device on");
  // Scrolled up by the user, the view stays where it is.
  bar->setValue(0);
  window.addChunk(Side::Device, "late", kT0 + 400 * kMs);
  ASSERT_TRUE(waitFor([&] { return window.model()->rowCount() == 202; }));
  EXPECT_EQ(bar->value(), 0);
}

} // namespace
