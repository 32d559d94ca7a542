/*
 * Checks how the follower keeps the monitor window under the top window, and when it stays out of
 * the way. PairingTest starts the application in SetUp, takes the pairing object and counts the
 * timeouts of the TIM_CHK_LOCK_WIN timer. Helpers can then wait for a number of follower ticks
 * instead of a fixed time. Each test moves, resizes, maximizes or unpairs windows through real
 * widget calls and the padlock label, and compares positions with underTop(). The last group sends
 * hand-built X events through the event dispatcher and checks when a resting follower timer starts
 * again.
 */
#include "appfixture.h"
#include "clicklabel.h"
#include "trafficview.h"
#include "twips.h"
#include "windowpairing.h"
#include "windowpart.h"

#include <QAbstractEventDispatcher>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <vector>

#include <xcb/xproto.h>

namespace {

class PairingTest : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
    pairing = top->pairing();
    // The spy counts each timeout of the follower timer, so letFollowerTick() can show that the
    // follower really ran instead of merely letting time pass.
    ticks =
        std::make_unique<QSignalSpy>(part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN"), &QTimer::timeout);
  }

  void TearDown() override {
    ticks.reset();
    AppFixture::TearDown();
  }

  // Uses top plus height, the first row below the outer frame, because QRect::bottom() is one row
  // higher; a frame at y 100 that is 200 high gives y 300.
  QPoint underTop() const {
    const QRect t = top->frameGeometry();
    return {t.left(), t.top() + t.height()};
  }
  QPoint monitorPos() const { return m->frameGeometry().topLeft(); }

  // Lets the follower run a few more ticks, so that a move it did not make
  // has had every chance to happen.
  void letFollowerTick(int count = 3) {
    // The target is counted from the current total, so ticks from before the call do not count; if
    // the timer has stopped, the 2000 ms wait fails the assertion.
    const qsizetype target = ticks->count() + count;
    ASSERT_TRUE(waitFor([&] { return ticks->count() >= target; }, 2000));
  }

  // Compares the images of the shown padlock, index 0, and the stored picture at index store; the
  // two helpers below use 1 as the closed picture and 2 as the open one.
  bool padlockShows(int store) const {
    return part<ClickLabel>(top.get(), "SW_LOCK_WIN", 0)->pixmap().toImage() ==
           part<ClickLabel>(top.get(), "SW_LOCK_WIN", store)->pixmap().toImage();
  }
  bool padlockClosed() const { return padlockShows(1); }
  bool padlockOpen() const { return padlockShows(2); }
  // Icons are compared by cacheKey(), so the button matches only when it carries the same icon
  // data as the stored button, not one that merely looks alike.
  bool buttonShows(const QPushButton *store) const {
    return part<QPushButton>(m, "B_MAX_MIN")->icon().cacheKey() == store->icon().cacheKey();
  }
  void clickPadlock() {
    QTest::mouseClick(part<ClickLabel>(top.get(), "SW_LOCK_WIN", 0), Qt::LeftButton);
  }

  WindowPairing *pairing = nullptr;
  std::unique_ptr<QSignalSpy> ticks;
};

TEST_F(PairingTest, StartsPairedWithTheMonitorUnderTheTopWindow) {
  EXPECT_TRUE(pairing->isPaired());
  EXPECT_TRUE(padlockClosed());
  EXPECT_EQ(monitorPos(), underTop());
  EXPECT_EQ(m->frameGeometry().width(), top->frameGeometry().width());
  EXPECT_TRUE(buttonShows(part<QPushButton>(m, "ICO_MAX")));
  EXPECT_EQ(part<QPushButton>(m, "B_MAX_MIN")->toolTip(), "Maximize window");
  EXPECT_TRUE(part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->isActive());
  EXPECT_EQ(part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->interval(), 50);
}

TEST_F(PairingTest, PadlockClicksAlternateFlagAndPicture) {
  // Starting paired, four clicks must give free, paired, free, paired, and after each click
  // exactly one of the two stored padlock pictures must match.
  for (bool paired : {false, true, false, true}) {
    clickPadlock();
    EXPECT_EQ(pairing->isPaired(), paired);
    EXPECT_EQ(padlockClosed(), paired);
    EXPECT_EQ(padlockOpen(), !paired);
  }
  EXPECT_EQ(part<ClickLabel>(top.get(), "SW_LOCK_WIN", 0)->toolTip(),
            "Moving the two window at the same time");
}

struct DragCase {
  const char *name;
  bool paired;
  bool dragTop; // otherwise the monitor window is dragged
  QPoint by;
  bool followed;
};

TEST_F(PairingTest, FollowerActsOnlyWhenPairedAndLeftEdgesDiffer) {
  // A case is followed only when the pair is paired and the drag has a sideways part. For example,
  // {0, 35} moves the top window straight down: the left edges still agree, so the monitor stays
  // put even though it no longer sits under the top window.
  const std::vector<DragCase> cases = {
      {"top sideways", true, true, {40, 0}, true},
      {"top diagonally", true, true, {-25, 30}, true},
      {"top straight down", true, true, {0, 35}, false},
      {"monitor sideways", true, false, {-60, 0}, true},
      {"monitor straight up", true, false, {0, -20}, false},
      {"top sideways while free", false, true, {40, 0}, false},
      {"monitor sideways while free", false, false, {50, 10}, false},
  };
  for (const DragCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the paired layout and then sets the pairing it needs, so nothing from
    // one case carries into the next.
    pairing->placeMonitorUnderTop();
    if (pairing->isPaired() != c.paired)
      clickPadlock();
    QWidget *dragged = c.dragTop ? static_cast<QWidget *>(top.get()) : m;
    dragged->move(dragged->pos() + c.by);
    // Taken after the drag. For an unfollowed monitor drag this is the monitor's new, dragged
    // position, and it must stay there.
    const QPoint before = monitorPos();
    if (c.followed) {
      EXPECT_TRUE(waitFor([&] { return monitorPos() == underTop(); }, 1000));
    } else {
      letFollowerTick();
      EXPECT_EQ(monitorPos(), before);
    }
  }
}

TEST_F(PairingTest, PairingAgainFollowsOnlyWhenLeftEdgesDiffer) {
  // While free, the monitor moves straight down. Pairing again with equal left edges must leave it
  // at that lower position.
  clickPadlock();
  m->move(m->pos() + QPoint(0, 45));
  const QPoint lower = monitorPos();
  clickPadlock();
  letFollowerTick();
  EXPECT_EQ(monitorPos(), lower);

  // A sideways move while free makes the left edges differ, and it is pairing again, not the move
  // itself, that brings the monitor back under the top window.
  clickPadlock();
  m->move(m->pos() + QPoint(70, 0));
  letFollowerTick();
  EXPECT_NE(monitorPos(), underTop());
  clickPadlock();
  EXPECT_TRUE(waitFor([&] { return monitorPos() == underTop(); }, 1000));
}

TEST_F(PairingTest, StateOfTheTopWindowIsCopiedOnlyWithALeftEdgeChange) {
  // Minimizing the top window changes no left edge, so three ticks later the monitor is still not
  // minimized. The 20-pixel sideways move then lets the follower copy the minimized state and the
  // position together.
  top->setWindowState(Qt::WindowMinimized);
  letFollowerTick();
  EXPECT_FALSE(m->isMinimized());
  top->move(top->pos() + QPoint(20, 0));
  ASSERT_TRUE(waitFor([&] { return m->isMinimized(); }, 1000));
  EXPECT_EQ(monitorPos(), underTop());
  // The normal state returns the same way: it is copied with the next left-edge difference, here
  // the move back.
  top->setWindowState(Qt::WindowNoState);
  top->move(top->pos() - QPoint(20, 0));
  EXPECT_TRUE(waitFor([&] { return !m->isMinimized(); }, 1000));
}

struct SizeCase {
  const char *name;
  int addWidth, addHeight; // pixels added to the minimum outer size
};

TEST_F(PairingTest, ResizeSnapsToTheMinimumAndLaysOutTheControls) {
  // The top window's outer width serves as the minimum width, and 4755 twips as the minimum outer
  // height.
  const int minWidth = top->frameGeometry().width();
  const int minHeight = Twips::toPixels(4755);
  const std::vector<SizeCase> cases = {{"too narrow", -100, 50},
                                       {"too low", 30, -120},
                                       {"both too small", -300, -200},
                                       {"exactly the minimum", 0, 0},
                                       {"larger", 231, 283}};
  // The offscreen platform gives windows a frame, so outer and client sizes differ.
  const QSize frame = m->frameGeometry().size() - m->size();
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The requested client size is the outer target minus the frame. A negative addition asks for
    // less than the minimum and must snap back, so {-100, 50} ends at the minimum width and 50
    // pixels over the minimum height.
    m->resize(QSize(minWidth + c.addWidth, minHeight + c.addHeight) - frame);
    const int w = std::max(minWidth, minWidth + c.addWidth);
    const int h = std::max(minHeight, minHeight + c.addHeight);
    ASSERT_EQ(m->frameGeometry().size(), QSize(w, h));
    // Layout is checked in twips of the outer size. With H at 4755, the traffic frame is 4755 -
    // 1980 - 400 = 2375 high and the view 2375 - 1550 = 825, the heights the next test states. The
    // send buttons and the maximize button are placed from the right edge W.
    const int W = Twips::fromPixels(w);
    const int H = Twips::fromPixels(h);
    EXPECT_EQ(part<QFrame>(m, "FR_MONITOR")->geometry(),
              Twips::rect(0, 1980, W - 100, H - 1980 - 400));
    EXPECT_EQ(part<TrafficView>(m, "ECRALL")->geometry(),
              Twips::rect(15, 525, W - 200, H - 1980 - 400 - 1550));
    EXPECT_EQ(part<QPushButton>(m, "SEND", 0)->geometry(), Twips::rect(W - 1975, 255, 1725, 240));
    EXPECT_EQ(part<QPushButton>(m, "SEND", 1)->geometry(), Twips::rect(W - 1975, 510, 1725, 240));
    EXPECT_EQ(part<QLineEdit>(m, "TXT_SEND")->geometry(), Twips::rect(945, 435, W - 3000, 285));
    EXPECT_EQ(part<QPushButton>(m, "B_MAX_MIN")->geometry(), Twips::rect(W - 400, 1920, 240, 255));
    // The footer is laid out in client pixels, as a 64-pixel strip across the whole client width
    // at the bottom.
    EXPECT_EQ(part<QFrame>(m, "PIC_FOOTER")->geometry(),
              QRect(0, m->height() - 64, m->width(), 64));
  }
}

TEST_F(PairingTest, MinimumHeightLeavesFrameAndViewTheirStatedHeights) {
  // A height of 10 is far below the minimum, so the window must grow back to 4755 twips, and the
  // frame and view keep the 2375 and 825 twip heights worked out from it.
  m->resize(m->width(), 10);
  EXPECT_EQ(m->frameGeometry().height(), Twips::toPixels(4755));
  EXPECT_EQ(part<QFrame>(m, "FR_MONITOR")->height(), Twips::toPixels(2375));
  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->height(), Twips::toPixels(825));
}

TEST_F(PairingTest, MaximizeFreesThePairAndRestorePairsItAgain) {
  // Whatever the pairing before maximizing, restoring leaves the pair paired.
  for (bool pairedBefore : {true, false}) {
    SCOPED_TRACE(pairedBefore ? "paired before" : "free before");
    if (pairing->isPaired() != pairedBefore)
      clickPadlock();
    // The first click maximizes and frees the pair, with the open padlock and the minimize icon.
    // The second click restores and pairs again, whatever the pairing was before.
    part<QPushButton>(m, "B_MAX_MIN")->click();
    EXPECT_TRUE(m->isMaximized());
    EXPECT_FALSE(pairing->isPaired());
    EXPECT_TRUE(padlockOpen());
    EXPECT_TRUE(buttonShows(part<QPushButton>(m, "ICO_MIN")));
    part<QPushButton>(m, "B_MAX_MIN")->click();
    EXPECT_FALSE(m->isMaximized());
    EXPECT_TRUE(pairing->isPaired());
    EXPECT_TRUE(padlockClosed());
    EXPECT_TRUE(buttonShows(part<QPushButton>(m, "ICO_MAX")));
    EXPECT_EQ(part<QPushButton>(m, "B_MAX_MIN")->toolTip(), "Maximize window");
  }
}

TEST_F(PairingTest, PadlockWhileMaximizedLetsTheFollowerRestoreTheWindow) {
  part<QPushButton>(m, "B_MAX_MIN")->click();
  ASSERT_TRUE(m->isMaximized());
  // Pairing again while maximized does not restore the window by itself. The next sideways move of
  // the top window lets the follower copy its normal state.
  clickPadlock();
  EXPECT_TRUE(pairing->isPaired());
  EXPECT_TRUE(padlockClosed());
  // The top window's normal state comes over with the next left-edge difference.
  top->move(top->pos() + QPoint(15, 0));
  ASSERT_TRUE(waitFor([&] { return !m->isMaximized(); }, 1000));
  // The button keeps the minimize icon after that restore, so the next click maximizes again and
  // frees the pair.
  EXPECT_TRUE(buttonShows(part<QPushButton>(m, "ICO_MIN")));
  part<QPushButton>(m, "B_MAX_MIN")->click();
  EXPECT_TRUE(m->isMaximized());
  EXPECT_FALSE(pairing->isPaired());
  EXPECT_TRUE(buttonShows(part<QPushButton>(m, "ICO_MIN")));
}

TEST_F(PairingTest, MonitorWindowRefusesToCloseOnItsOwn) {
  // close() reports whether the close was accepted; the monitor window must refuse it and stay
  // visible.
  EXPECT_FALSE(m->close());
  EXPECT_TRUE(m->isVisible());
}

} // namespace

namespace {

TEST_F(PairingTest, RestingFollowerWakesWhenAWindowMoves) {
  // Waits up to 5 s until the follower timer has stopped by itself, so the wake-up below can be
  // told apart from a timer that never stopped.
  ASSERT_TRUE(
      waitFor([&] { return !part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->isActive(); }, 5000));
  top->move(top->pos() + QPoint(30, 0));
  // Checked right after move(), with no wait: the move itself must restart the timer.
  EXPECT_TRUE(part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->isActive());
  EXPECT_TRUE(waitFor([&] { return monitorPos() == underTop(); }, 1000));
  // A click on the padlock also wakes it: a maximized monitor must be put back.
  ASSERT_TRUE(
      waitFor([&] { return !part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->isActive(); }, 5000));
  clickPadlock();
  EXPECT_TRUE(part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->isActive());
}

} // namespace

namespace {

constexpr uint32_t kForeignWindow = 0x7ff00001;

struct PropertyCase {
  const char *name;
  uint8_t eventType;
  bool ofTopWindow; // otherwise of the monitor window
  bool ofOurWindow; // otherwise of a window of another program
  bool wakes;
};

// On X a window manager publishes a window's frame as a property; a change
// there, with no move at all, must reach a resting follower.
TEST_F(PairingTest, RestingFollowerWakesWhenAPropertyOfAWindowChanges) {
  // Only a property notification that names one of the application's windows wakes the follower. A
  // foreign window id or another event type leaves it resting. Each case first waits for the rest
  // again.
  const std::vector<PropertyCase> cases = {
      {"property of another window", XCB_PROPERTY_NOTIFY, true, false, false},
      {"other event of the top window", XCB_CLIENT_MESSAGE, true, true, false},
      {"property of the top window", XCB_PROPERTY_NOTIFY, true, true, true},
      // The high bit marks an event that another client sent.
      {"sent property of the monitor", XCB_PROPERTY_NOTIFY | 0x80, false, true, true},
  };
  for (const PropertyCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        waitFor([&] { return !part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->isActive(); }, 5000));
    const QWidget *window = c.ofTopWindow ? static_cast<QWidget *>(top.get()) : m;
    // A zero native id would mean there is no platform window for the event to name.
    ASSERT_NE(window->internalWinId(), 0u);
    // The event is zero-filled, and only its type and window are set. It goes through the
    // dispatcher's native event filters under the xcb event type name, the way the XCB platform
    // hands its events over.
    xcb_property_notify_event_t event{};
    event.response_type = c.eventType;
    event.window = c.ofOurWindow ? window->internalWinId() : kForeignWindow;
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
    EXPECT_EQ(part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->isActive(), c.wakes);
  }
}

// Closing the monitor window on unload must not start the follower again: it
// would show the closed window again after a move, and it would still watch
// the windows while they are destroyed.
TEST_F(PairingTest, UnloadStopsTheFollowerForGood) {
  QSignalSpy unloaded(top.get(), &Analyse::unloaded);
  // unload() stops the follower at once. The move afterwards is the kind of event that wakes a
  // resting follower, and here it must not.
  top->unload();
  EXPECT_FALSE(part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->isActive());
  top->move(top->pos() + QPoint(30, 0));
  // Waits for the single unloaded signal, so the final checks see the state once unloading has
  // finished.
  ASSERT_TRUE(waitFor([&] { return unloaded.count() == 1; }, 2000));
  EXPECT_FALSE(part<QTimer>(top.get(), "TIM_CHK_LOCK_WIN")->isActive());
  EXPECT_FALSE(m->isVisible());
}

} // namespace
