// The record and timeline buttons of the top window, driven by clicks on the
// real windows: a recording made from the window, the button that follows
// the recorder (and tells why a recording could not start or stopped), and
// the live timeline that the recorder feeds only while it is open.

#include "appfixture.h"
#include "attachedpython.h"
#include "freshconfigfolder.h"
#include "presets.h"
#include "recordedtalk.h"
#include "recordingcontrols.h"
#include "recordingwriter.h"
#include "session.h"
#include "sessionrecorder.h"
#include "smalldisk.h"
#include "speedof.h"
#include "startoptions.h"
#include "timelinemodel.h"
#include "timelinewindow.h"
#include "twips.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

// The file dialogs keep their history in the user's configuration folder.
[[maybe_unused]] ::testing::Environment *const freshConfig =
    ::testing::AddGlobalTestEnvironment(new FreshConfigFolder);

const QString kTitle = "Record the conversation";
const QString kOff = "Record\u2026";
const QString kOn = "\u25CF REC";

class RecordingControlsTest : public AppFixture {
protected:
  // With `answered`, the file dialogs are answered by `chosen`.
  void startWindows(bool answered = true) {
    start();
    controls = top->findChild<RecordingControls *>();
    ASSERT_NE(controls, nullptr);
    if (answered)
      controls->setFileChooser([this](QWidget *, bool) { return chosen; });
    record = top->findChild<QPushButton *>("B_RECORD");
    timelineButton = top->findChild<QPushButton *>("B_TIMELINE");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(timelineButton, nullptr);
  }

  void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

  // The button's caption and its pressed look both tell the state.
  ::testing::AssertionResult showsRecording(bool on) {
    if (record->isChecked() == on && record->text() == (on ? kOn : kOff))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "caption \"" << record->text().toStdString() << "\" checked " << record->isChecked();
  }

  SessionRecorder *recorder() const { return top->session()->recorder(); }

  // The timeline window as the user sees it: a visible window of its own.
  TimelineWindow *shownTimeline() const {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (auto *t = qobject_cast<TimelineWindow *>(w); t && t->isVisible())
        return t;
    }
    return nullptr;
  }

  // A row of the timeline of this kind and side holds these bytes (hex
  // column), or, with no bytes given, any row of the kind.
  static bool hasRow(const TimelineModel *model, int kind, const QString &hex = QString()) {
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->kindAt(row) == kind &&
          (hex.isEmpty() || model->index(row, TimelineModel::HexColumn).data() == hex))
        return true;
    }
    return false;
  }
  static int eventKind(RelayEvent::Kind kind) { return int(kind) + TimelineModel::FirstEventKind; }

  // The application's bytes have been handed from the relay to the windows.
  void appSends(const QByteArray &bytes) {
    QSignalSpy relayed(top->relay(), &Relay::chunkRelayed);
    ASSERT_TRUE(app->writeAll(bytes));
    ASSERT_EQ(device->readExactly(bytes.size()), bytes);
    // However the relay cut them into chunks.
    ASSERT_TRUE(waitFor([&] {
      QByteArray all;
      for (const QList<QVariant> &args : relayed)
        all += args.at(1).toByteArray();
      return all.contains(bytes);
    }));
  }

  RecordingControls *controls = nullptr;
  QPushButton *record = nullptr;
  QPushButton *timelineButton = nullptr;
  QString chosen;
};

TEST_F(RecordingControlsTest, AWindowRecordingHoldsTheConversationInOrder) {
  startWindows();
  connectDevice();
  chosen = path("talk.jsonl");
  click(record);
  ASSERT_TRUE(showsRecording(true));
  openApplication();
  ASSERT_TRUE(app->setBaudAndStopBits(19200, false));
  // The application's rate has reached the device before it speaks.
  ASSERT_TRUE(waitFor([&] { return speedOf(device->slavePath()) == 19200; }, 10000));
  ASSERT_TRUE(app->writeAll("PING"));
  EXPECT_EQ(device->readExactly(4), "PING");
  ASSERT_TRUE(device->writeAll("PONG"));
  EXPECT_EQ(app->readExactly(4), "PONG");
  QSignalSpy openClose(top->relay(), &Relay::applicationOpenClose);
  app->close();
  ASSERT_TRUE(waitFor([&] {
    return std::any_of(openClose.begin(), openClose.end(),
                       [](const QList<QVariant> &args) { return !args.at(0).toBool(); });
  }));
  click(record);
  EXPECT_TRUE(showsRecording(false));
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(RecordedTalk::holdsPingPong(RecordedTalk::read(chosen)));
}

// Whoever starts or ends the recording (the button, --record at start),
// the button shows it; a cancelled chooser starts nothing.
TEST_F(RecordingControlsTest, TheRecordButtonFollowsTheRecorder) {
  startWindows();
  EXPECT_TRUE(showsRecording(false));
  chosen.clear();
  click(record);
  EXPECT_FALSE(recorder()->isOn());
  EXPECT_TRUE(showsRecording(false));

  chosen = path("first.jsonl");
  click(record);
  ASSERT_TRUE(recorder()->isOn());
  EXPECT_TRUE(showsRecording(true));
  EXPECT_TRUE(record->toolTip().contains(chosen)) << record->toolTip().toStdString();
  click(record);
  EXPECT_FALSE(recorder()->isOn());
  EXPECT_TRUE(showsRecording(false));
  QFile file(chosen);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.endsWith('\n'));
  const QList<QJsonObject> records = RecordedTalk::read(chosen);
  ASSERT_FALSE(records.isEmpty());
  EXPECT_EQ(records.first().value("type"), "recording");
  EXPECT_EQ(records.size(), bytes.count('\n')) << "every line a whole record";

  // As the start with --record FILE does it.
  ASSERT_TRUE(recorder()->start(path("atstart.jsonl")));
  EXPECT_TRUE(showsRecording(true));
  recorder()->stop();
  EXPECT_TRUE(showsRecording(false));
  EXPECT_TRUE(messages.isEmpty());
}

// A file that cannot be recorded to is refused with the system's reason.
TEST_F(RecordingControlsTest, ARecordingThatCannotStartIsToldAndStaysOff) {
  SmallDisk readOnly;
  ASSERT_TRUE(QDir(dir.path()).mkdir("readonly"));
  const bool mounted = readOnly.mount(path("readonly"), 64 * 1024, true);
  startWindows();
  struct Case {
    QString path;
    QString reason;
  } cases[] = {{"/dev/full", "not a regular file"},
               {path("missing/rec.jsonl"), "No such file or directory"},
               {path("readonly/rec.jsonl"), "Read-only file system"}};
  for (const Case &c : cases) {
    if (c.path.contains("readonly") && !mounted)
      continue; // no read-only folder can be made here: root writes everywhere else
    messages.clear();
    chosen = c.path;
    click(record);
    EXPECT_FALSE(recorder()->isOn()) << c.path.toStdString();
    EXPECT_TRUE(showsRecording(false)) << c.path.toStdString();
    ASSERT_EQ(messages.size(), 1) << c.path.toStdString();
    EXPECT_EQ(messages[0].first, kTitle);
    EXPECT_TRUE(messages[0].second.startsWith("Cannot record to " + c.path + ": "))
        << messages[0].second.toStdString();
    EXPECT_TRUE(messages[0].second.contains(c.reason)) << messages[0].second.toStdString();
  }
}

// The folder fills up while the session goes on: the recording ends, the
// user is told why, and the button shows it off.
TEST_F(RecordingControlsTest, ARecordingThatFailsOnAFullDiskIsToldAndShowsOff) {
  SmallDisk disk;
  ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
  if (!disk.mount(path("small"), 64 * 1024))
    GTEST_SKIP() << "cannot mount a small file system: " << disk.error().toStdString();
  startWindows();
  connectDevice();
  openApplication();
  chosen = path("small/full.jsonl");
  click(record);
  ASSERT_TRUE(showsRecording(true));
  QFile filler(path("small/filler"));
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray block(4096, '\0');
  while (filler.write(block) == block.size()) {
  }
  appSends(QByteArray(16 * 1024, 'A'));
  ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }, 10000));
  EXPECT_FALSE(recorder()->isOn());
  EXPECT_TRUE(showsRecording(false));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].first, kTitle);
  EXPECT_EQ(messages[0].second.toStdString(), ("The recording to " + chosen + " ended: " +
                                               QString::fromLocal8Bit(std::strerror(ENOSPC)))
                                                  .toStdString());
  QFile file(chosen);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().endsWith('\n'));
}

// The timeline shows the session as it goes, in the application's colour;
// closed, it is fed no more; the button opens it again.
TEST_F(RecordingControlsTest, TheTimelineButtonShowsTheLiveSession) {
  startWindows();
  connectDevice();
  QTest::mouseClick(part<QPushButton>(m, "B_VSP_COLOR", 2), Qt::LeftButton);
  EXPECT_EQ(shownTimeline(), nullptr);
  click(timelineButton);
  TimelineWindow *timeline = shownTimeline();
  ASSERT_NE(timeline, nullptr);
  const TimelineModel *model = timeline->model();
  openApplication();
  appSends("PING");
  ASSERT_TRUE(waitFor([&] {
    return hasRow(model, eventKind(RelayEvent::Kind::Open)) &&
           hasRow(model, TimelineModel::Data, "50 49 4E 47");
  })) << model->rowCount();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (model->sideAt(row) == 1) {
      EXPECT_EQ(model->index(row, TimelineModel::SideColumn).data(Qt::ForegroundRole),
                QVariant(Moniteur::virtualColours()[2]));
    }
  }

  timeline->close();
  QSignalSpy fed(recorder(), &SessionRecorder::chunkSeen);
  appSends("QUIET");
  EXPECT_EQ(fed.count(), 0) << "a closed timeline is fed nothing";

  click(timelineButton);
  ASSERT_EQ(shownTimeline(), timeline);
  appSends("BACK");
  EXPECT_EQ(fed.count(), 1);
  ASSERT_TRUE(waitFor([&] { return hasRow(model, TimelineModel::Data, "42 41 43 4B"); }));
  EXPECT_TRUE(hasRow(model, TimelineModel::Data, "50 49 4E 47")) << "earlier live rows stay";

  // Closing the top window ends the program: the timeline goes with it.
  QSignalSpy unloaded(top.get(), &Analyse::unloaded);
  top->close();
  ASSERT_TRUE(waitFor([&] { return unloaded.count() == 1; }, 10000));
  EXPECT_EQ(shownTimeline(), nullptr);
}

// What only an attached application can tell, its DTR, its breaks and its
// parity and data bits, shows in the live timeline as rows of their own.
TEST_F(RecordingControlsTest, AnAttachedApplicationsLinesBreaksAndSettingsShowInTheTimeline) {
  startWindows();
  connectDevice();
  click(timelineButton);
  TimelineWindow *timeline = shownTimeline();
  ASSERT_NE(timeline, nullptr);
  const TimelineModel *model = timeline->model();
  using K = RelayEvent::Kind;
  const K kinds[] = {K::Lines, K::Break, K::Settings};
  for (K kind : kinds)
    ASSERT_FALSE(hasRow(model, eventKind(kind))) << int(kind);
  const auto got =
      AttachedPython::run(true, path("COM1"), {"mbis:DTR", "break", "set:B9600:CS7,PARENB"});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, QStringList({"ok", "ok", "ok"}));
  for (K kind : kinds)
    EXPECT_TRUE(waitFor([&] { return hasRow(model, eventKind(kind)); })) << int(kind);
}

// A recording opened from disk takes the window: the live rows stop until
// the timeline button shows the session again.
TEST_F(RecordingControlsTest, ARecordingOpenedInTheTimelineStopsTheLiveRows) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.start(path("old.jsonl"), {"5.0", "COM2", "COM1", "9600,N,8,1"}, 0));
  writer.writeData(Side::Device, "OLD", 1000);
  writer.stop();
  startWindows();
  connectDevice();
  openApplication();
  click(timelineButton);
  TimelineWindow *timeline = shownTimeline();
  ASSERT_NE(timeline, nullptr);
  QSignalSpy loaded(timeline, &TimelineWindow::loaded);
  chosen = path("old.jsonl");
  QTest::mouseClick(timeline->findChild<QPushButton *>("open"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return loaded.count() == 1; }));
  QSignalSpy fed(recorder(), &SessionRecorder::chunkSeen);
  appSends("LIVE");
  EXPECT_EQ(fed.count(), 0);
  EXPECT_TRUE(hasRow(timeline->model(), TimelineModel::Data, "4F 4C 44"));

  click(timelineButton);
  appSends("MORE");
  ASSERT_TRUE(
      waitFor([&] { return hasRow(timeline->model(), TimelineModel::Data, "4D 4F 52 45"); }));
  EXPECT_FALSE(hasRow(timeline->model(), TimelineModel::Data, "4F 4C 44"))
      << "the recording's rows made way for the session";
}

TEST_F(RecordingControlsTest, TimelineOnTheCommandLineOpensItAtStart) {
  startWindows();
  const auto env = QProcessEnvironment::systemEnvironment();
  top->useStartSettings(StartOptions::parse({"ostrel-monitor"}, env));
  EXPECT_EQ(shownTimeline(), nullptr);
  top->useStartSettings(StartOptions::parse({"ostrel-monitor", "--timeline"}, env));
  TimelineWindow *timeline = shownTimeline();
  ASSERT_NE(timeline, nullptr);
  connectDevice();
  openApplication();
  ASSERT_TRUE(
      waitFor([&] { return hasRow(timeline->model(), eventKind(RelayEvent::Kind::Open)); }));
}

// The table given on the command line is the one the timeline opened with it
// translates by, as the traffic view does.
TEST_F(RecordingControlsTest, TheCommandLinesTableReachesTheTimeline) {
  top = std::make_unique<Analyse>();
  top->load(dir.path(), StartOptions::parse({"ostrel-monitor", "--table", "hex", "--timeline"},
                                            QProcessEnvironment::systemEnvironment()));
  m = top->moniteur();
  settle();
  TimelineWindow *timeline = shownTimeline();
  ASSERT_NE(timeline, nullptr);
  connectDevice();
  openApplication();
  appSends("AB");
  ASSERT_TRUE(waitFor([&] { return hasRow(timeline->model(), TimelineModel::Data, "41 42"); }));
  for (int row = 0; row < timeline->model()->rowCount(); ++row) {
    if (timeline->model()->index(row, TimelineModel::HexColumn).data() == "41 42") {
      EXPECT_EQ(timeline->model()->index(row, TimelineModel::TextColumn).data().toString(),
                Presets::hex()[0x41] + Presets::hex()[0x42]);
    }
  }
}

// Both buttons lie inside the top window at its specified size, and cover
// no other control of it, nor each other; the help badges and padlocks that
// show only at times included.
TEST_F(RecordingControlsTest, TheButtonsCoverNoControlOfTheTopWindow) {
  startWindows();
  EXPECT_EQ(top->size(), QSize(Twips::toPixels(11535), Twips::toPixels(1785)));
  int looked = 0;
  for (QPushButton *button : {record, timelineButton}) {
    const QRect place = button->geometry();
    EXPECT_EQ(button->parentWidget(), top.get());
    EXPECT_TRUE(button->isVisibleTo(top.get()));
    EXPECT_TRUE(top->rect().contains(place));
    EXPECT_GE(place.height(), 18) << "room for a line of text";
    for (QWidget *w : top->findChildren<QWidget *>()) {
      if (w == button || button->isAncestorOf(w) || w->isWindow())
        continue;
      const QRect other(w->mapTo(top.get(), QPoint(0, 0)), w->size());
      EXPECT_FALSE(other.intersects(place))
          << button->objectName().toStdString() << " covers " << w->objectName().toStdString();
      ++looked;
    }
  }
  EXPECT_GT(looked, 60);
}

// Without a chooser given, each button asks with a file dialog of its own:
// Open… for a file to read, Export… and Record… for a file to write, each
// under its own title.
TEST_F(RecordingControlsTest, EachButtonAsksWithAFileDialogOfItsKind) {
  startWindows(false);
  click(timelineButton);
  TimelineWindow *timeline = shownTimeline();
  ASSERT_NE(timeline, nullptr);
  timeline->addChunk(Side::Device, "row", 1000);
  ASSERT_TRUE(waitFor([&] { return timeline->model()->rowCount() == 1; }));
  QTableView *view = timeline->table();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    view->visualRect(view->model()->index(0, 0)).center());
  ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
  struct Case {
    const char *name;
    QPushButton *button;
    QFileDialog::AcceptMode mode;
    QString title;
  } cases[] = {
      {"Open…", timeline->findChild<QPushButton *>("open"), QFileDialog::AcceptOpen,
       "Open a recording"},
      {"Export…", timeline->findChild<QPushButton *>("export"), QFileDialog::AcceptSave,
       "Export the selected rows"},
      {"Record…", record, QFileDialog::AcceptSave, "Record the conversation to"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.button, nullptr);
    std::optional<QFileDialog::AcceptMode> mode;
    QString title;
    // The dialog runs a loop of its own: it is looked at and cancelled from there.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
        look.stop();
        mode = dialog->acceptMode();
        title = dialog->windowTitle();
        dialog->reject();
      }
    });
    look.start(5);
    click(c.button);
    ASSERT_TRUE(mode.has_value()) << "no file dialog";
    EXPECT_EQ(*mode, c.mode);
    EXPECT_EQ(title.toStdString(), c.title.toStdString());
  }
  EXPECT_FALSE(recorder()->isOn()) << "a cancelled dialog starts nothing";
}

// The timeline opens wholly within the usable part of the top window's
// screen, its frame included.
TEST_F(RecordingControlsTest, TheTimelineOpensWhollyOnTheScreen) {
  startWindows();
  click(timelineButton);
  TimelineWindow *timeline = shownTimeline();
  ASSERT_NE(timeline, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(timeline));
  const QRect available = top->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(timeline->frameGeometry()))
      << "screen " << available.width() << "x" << available.height() << "+" << available.x() << "+"
      << available.y() << ", window " << timeline->frameGeometry().width() << "x"
      << timeline->frameGeometry().height() << "+" << timeline->frameGeometry().x() << "+"
      << timeline->frameGeometry().y();
  EXPECT_EQ(timeline->screen(), top->screen());
}

} // namespace
