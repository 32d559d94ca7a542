/*
 * Tests the pause controls: the two side pictures, the pause-all picture, and what pausing does to
 * relayed bytes. PauseFixture clicks the pictures as a user would and checks every place a pause
 * shows up: the PauseControl flags, the check boxes, the engine state and the artwork. A
 * parameterized suite replays click sequences step by step against the expected flags. The
 * remaining tests connect a pseudo-terminal device and a test application, and check which bytes
 * are held, delivered or dropped while a side is paused.
 */
#include "appfixture.h"
#include "clicklabel.h"
#include "deviceside.h"
#include "pausecontrol.h"
#include "ptypair.h"
#include "relayengine.h"
#include "trafficview.h"
#include "windowpart.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using Power = PauseControl::Power;

enum class Click { Device, Virtual, All };

// The expected state after one click: each side's pause flag, and whether pause-all is on.
struct Step {
  Click click;
  bool devicePaused;
  bool virtualPaused;
  bool pausedAll;
};

struct Sequence {
  const char *name;
  std::vector<Step> steps;
};

// Lets GoogleTest print a parameter by its sequence name instead of its raw bytes.
void PrintTo(const Sequence &sequence, std::ostream *os) {
  *os << sequence.name;
}

class PauseFixture : public AppFixture {
protected:
  PauseControl *pauses() const { return top->pauses(); }

  void click(Click c) {
    // Picture index 0 is the device side and index 1 the virtual side.
    ClickLabel *pic = c == Click::Device    ? part<ClickLabel>(m, "PIC_PAUSE", 0)
                      : c == Click::Virtual ? part<ClickLabel>(m, "PIC_PAUSE", 1)
                                            : part<ClickLabel>(m, "PIC_PAUSE_ALL");
    QTest::mouseClick(pic, Qt::LeftButton);
  }

  // Everything the user and the polls can see of one side's pause state.
  void expectSide(int side, bool paused) {
    SCOPED_TRACE(side);
    EXPECT_EQ(pauses()->sideFlag(side), paused);
    EXPECT_EQ(part<QCheckBox>(m, "PAUSE", side)->isChecked(), paused);
    // settle() runs pending work first, so the engine is asked only once the click's effects have
    // been handled.
    settle();
    EXPECT_EQ(inEngine([side](RelayEngine *e) { return e->isPaused(sideOf(side)); }), paused);
    // A paused side shows the red power picture and its PIC_DB9 label; a running side shows green
    // with the label hidden.
    EXPECT_EQ(pauses()->powerShown(side), paused ? Power::Red : Power::Green);
    EXPECT_EQ(part<QLabel>(m, "PIC_DB9", side)->isHidden(), !paused);
  }

  void expectPausedAll(bool on) {
    EXPECT_EQ(pauses()->isPausedAll(), on);
    EXPECT_EQ(m->backgroundPausedAll(), on);
    // The pause-all button is pure red while pause-all is on and pure green while it is off.
    EXPECT_EQ(part<QPushButton>(m, "PAUSE_ALL")->palette().color(QPalette::Button),
              on ? QColor(255, 0, 0) : QColor(0, 255, 0));
  }

  // The device side becomes a pseudo-terminal pair held by the test, and a
  // test application opens the virtual port.
  void connectBoth() {
    start();
    part<QPushButton>(top.get(), "MODE_ASCII")->click();
    connectDevice();
    openApplication();
    // Each relayed chunk is recorded with its side number, 0 for the device and 1 for the virtual
    // side, as the expected lists below use them. top is the context object, so the connection
    // ends with that window.
    QObject::connect(top->relay(), &Relay::chunkRelayed, top.get(),
                     [this](Side side, const QByteArray &chunk) {
                       chunks.append({sideNumber(side), chunk});
                     });
  }

  // Waits until the device side's component holds `count` unread bytes.
  bool deviceHolds(qint64 count) {
    return waitFor([&] {
      // bytesWaiting() counts bytes not yet read from the device side, so a growing count shows
      // the paused side leaving them in place.
      return inEngine([](RelayEngine *e) { return e->deviceSide()->bytesWaiting(); }) == count;
    });
  }

  // The application writes while the virtual side is paused; returns once
  // the poll has read (and dropped) it, so a later resume cannot pick it up.
  bool applicationSendsWhilePaused(const QByteArray &bytes) {
    const auto readSoFar = [this] {
      return inEngine([](RelayEngine *e) { return e->bytesRead(Side::Virtual); });
    };
    // The count is taken before writing, so only this write's bytes can advance it. A failed write
    // returns false without waiting.
    const qint64 before = readSoFar();
    if (!app->writeAll(bytes))
      return false;
    return waitFor([&] { return readSoFar() >= before + bytes.size(); });
  }

  QList<QPair<int, QByteArray>> chunks;
};

class PauseSequence : public PauseFixture, public ::testing::WithParamInterface<Sequence> {};

TEST_P(PauseSequence, SidesPauseAllAndArtworkFollowEachClick) {
  start();
  expectSide(0, false);
  expectSide(1, false);
  expectPausedAll(false);
  int n = 0;
  for (const Step &step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    click(step.click);
    expectSide(0, step.devicePaused);
    expectSide(1, step.virtualPaused);
    expectPausedAll(step.pausedAll);
  }
}

// These sequences fix the rules. A side click toggles one side, and pause-all turns on once both
// sides are paused. Resuming a side never turns pause-all off. The central click pauses both sides
// when pause-all is off, and resumes both when it is on, turning it off. In the last sequence the
// final step leaves both sides running with pause-all still on.
const Sequence kSequences[] = {
    {"DeviceThenVirtualPausesEverything",
     {{Click::Device, true, false, false}, {Click::Virtual, true, true, true}}},
    {"VirtualThenDevicePausesEverything",
     {{Click::Virtual, false, true, false}, {Click::Device, true, true, true}}},
    {"CentralPausesAndResumesBoth",
     {{Click::All, true, true, true}, {Click::All, false, false, false}}},
    {"ResumingOneSideKeepsPauseAllAndPausingItAgainKeepsEverythingPaused",
     {{Click::All, true, true, true},
      {Click::Device, false, true, true},
      {Click::Device, true, true, true},
      {Click::All, false, false, false}}},
    {"CentralWithOneSidePausedPausesTheOther",
     {{Click::Virtual, false, true, false}, {Click::All, true, true, true}}},
    {"CentralAfterBothResumedAloneSwitchesPauseAllOffThenOnAgain",
     {{Click::All, true, true, true},
      {Click::Device, false, true, true},
      {Click::Virtual, false, false, true},
      {Click::All, false, false, false},
      {Click::All, true, true, true}}},
    {"CentralResumesBothAfterOneWasResumedAlone",
     {{Click::Device, true, false, false},
      {Click::All, true, true, true},
      {Click::Virtual, true, false, true},
      {Click::All, false, false, false}}},
    {"SideClicksAloneNeverSwitchPauseAllOff",
     {{Click::Device, true, false, false},
      {Click::Device, false, false, false},
      {Click::Virtual, false, true, false},
      {Click::Device, true, true, true},
      {Click::Virtual, true, false, true},
      {Click::Device, false, false, true}}},
};

// Each instance is named after its sequence.
INSTANTIATE_TEST_SUITE_P(App, PauseSequence, ::testing::ValuesIn(kSequences),
                         [](const auto &info) { return std::string(info.param.name); });

// Records when a watched widget is hidden and shown again.
class VisibilityLog : public QObject {
public:
  QStringList events;

protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() == QEvent::Hide)
      events.append(object->objectName() + " hidden");
    if (event->type() == QEvent::Show)
      events.append(object->objectName() + " shown");
    // Returns false, so the hide and show events still reach the watched widgets; only their order
    // is recorded.
    return false;
  }
};

TEST_F(PauseFixture, TrafficFrameAndFooterAreHiddenDuringTheToggleAndShownAfter) {
  start();
  VisibilityLog log;
  part<QFrame>(m, "FR_MONITOR")->installEventFilter(&log);
  part<QFrame>(m, "PIC_FOOTER")->installEventFilter(&log);
  for (bool on : {true, false}) {
    log.events.clear();
    click(Click::All);
    EXPECT_EQ(pauses()->isPausedAll(), on);
    // Both widgets are hidden before either is shown again, in this order, both when pause-all
    // turns on and when it turns off.
    EXPECT_EQ(log.events, QStringList({"FR_MONITOR hidden", "PIC_FOOTER hidden", "FR_MONITOR shown",
                                       "PIC_FOOTER shown"}));
    EXPECT_TRUE(part<QFrame>(m, "FR_MONITOR")->isVisible());
    EXPECT_TRUE(part<QFrame>(m, "PIC_FOOTER")->isVisible());
  }
  // A side click that switches pause-all on goes through the same update.
  click(Click::Device);
  log.events.clear();
  click(Click::Virtual);
  EXPECT_TRUE(pauses()->isPausedAll());
  EXPECT_EQ(log.events.size(), 4);
}

TEST_F(PauseFixture, PointingHandShowsOverThePausePictures) {
  start();
  for (ClickLabel *pic : {part<ClickLabel>(m, "PIC_PAUSE", 0), part<ClickLabel>(m, "PIC_PAUSE", 1),
                          part<ClickLabel>(m, "PIC_PAUSE_ALL")}) {
    SCOPED_TRACE(pic->objectName().toStdString());
    // Before the synthetic move at (3, 3), no picture may already show the pointing hand; after
    // it, each one must.
    ASSERT_NE(pic->cursor().shape(), Qt::PointingHandCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), pic->mapToGlobal(QPointF(3, 3)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pic, &move);
    EXPECT_EQ(pic->cursor().shape(), Qt::PointingHandCursor);
  }
}

TEST_F(PauseFixture, PausedDeviceKeepsItsBytesAndDeliversThemAsOneChunkAfterThePause) {
  connectBoth();
  click(Click::Device);
  ASSERT_TRUE(device->writeAll("first"));
  // Each write is waited for before the next, so the second check shows 5 plus 6 = 11 bytes held
  // together, and no chunk relayed yet.
  ASSERT_TRUE(deviceHolds(5));
  ASSERT_TRUE(device->writeAll("second"));
  ASSERT_TRUE(deviceHolds(11));
  EXPECT_TRUE(chunks.isEmpty());

  click(Click::Device);
  // Resuming hands all held bytes to the application at once, recorded as one side-0 chunk and
  // shown once in the traffic view.
  EXPECT_EQ(app->readExactly(11), QByteArray("firstsecond"));
  ASSERT_TRUE(waitFor([&] { return !chunks.isEmpty(); }));
  EXPECT_EQ(chunks, (QList<QPair<int, QByteArray>>{{0, "firstsecond"}}));
  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), QString("firstsecond"));
}

TEST_F(PauseFixture, PausedVirtualSideDropsWhatTheApplicationSends) {
  connectBoth();
  // A capture named PAUSED is started before the pause; in the end, its lines may hold only the
  // bytes sent after resuming.
  part<QLineEdit>(m, "CAPTURE")->setText("PAUSED");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  click(Click::Virtual);
  // Waits until the poll has read and dropped the four bytes, so the resume below cannot still
  // find them.
  ASSERT_TRUE(applicationSendsWhilePaused("lost"));

  click(Click::Virtual);
  ASSERT_TRUE(app->writeAll("kept"));
  // Had the dropped bytes gone to the device, they would come first.
  EXPECT_EQ(device->readExactly(4), QByteArray("kept"));
  // The relay forwards before the windows hear of the chunk.
  ASSERT_TRUE(waitFor([&] { return !chunks.isEmpty(); }));
  EXPECT_EQ(chunks, (QList<QPair<int, QByteArray>>{{1, "kept"}}));
  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), QString("kept"));
  EXPECT_EQ(captureTrafficLines("PAUSED"), QList<QByteArray>{"TX:kept"});
}

TEST_F(PauseFixture, ResumingEverythingDeliversHeldDeviceBytesAndLosesApplicationBytes) {
  connectBoth();
  click(Click::All);
  ASSERT_TRUE(device->writeAll("held"));
  ASSERT_TRUE(deviceHolds(4));
  // With both sides paused, the device bytes stay waiting while the application bytes are read and
  // dropped. After resuming, the chunks come in that order: the held device bytes, then the new
  // application bytes.
  ASSERT_TRUE(applicationSendsWhilePaused("gone"));

  click(Click::All);
  EXPECT_EQ(app->readExactly(4), QByteArray("held"));
  ASSERT_TRUE(app->writeAll("next"));
  EXPECT_EQ(device->readExactly(4), QByteArray("next"));
  ASSERT_TRUE(waitFor([&] { return chunks.size() == 2; }));
  EXPECT_EQ(chunks, (QList<QPair<int, QByteArray>>{{0, "held"}, {1, "next"}}));
  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), QString("heldnext"));
}

} // namespace
