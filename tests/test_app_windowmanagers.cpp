// The pair of windows and the help box under the window managers that users
// have (GNOME's mutter and openbox), driven by clicks where a user clicks and
// read from outside, the way the window manager has them.

#include "desktop.h"
#include "desktopprogram.h"
#include "twips.h"
#include "vendorlinks.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QStandardPaths>

#include <optional>
#include <string>

namespace {

// How far the monitor window's top edge may lie from the top window's lower edge.
constexpr int kTolerance = 2;
// The screen that Xvfb gives the desktop.
constexpr QSize kScreen(1280, 1024);
// How long the window manager may take to do what a click asked for.
constexpr int kActMs = 30000;

std::string text(const QRect &r) {
  return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class WindowManagerTest : public ::testing::TestWithParam<WindowManager> {
protected:
  void SetUp() override {
    const WindowManager &wm = GetParam();
    for (const char *tool : {"Xvfb", "xdotool", "xwininfo", "xprop", "dbus-daemon", wm.program}) {
      if (QStandardPaths::findExecutable(tool).isEmpty())
        GTEST_SKIP() << tool << " is not installed (dev.sh installs it)";
    }
    ASSERT_TRUE(desktop.startX()) << desktop.log("Xvfb").toStdString();
    ASSERT_TRUE(desktop.startWindowManager(wm)) << desktop.log(wm.program).toStdString();
    ASSERT_TRUE(program.start(desktop.environment(), QStringLiteral(OSTREL_PROGRAM)));
    ASSERT_TRUE(program.waitUntilRunning());
    ASSERT_TRUE(waitFor(
        [&] {
          top = desktop.windowTitled(VendorLinks::topCaption());
          monitor = desktop.windowTitled(VendorLinks::monitorCaption());
          return top && monitor;
        },
        Desktop::kHangMs));
    // Off the screen's left edge, where a maximized window's frame begins, so
    // that the follower has a left edge to bring the monitor back to. The pair
    // is under each other before the move too: the wait is for the top window
    // to be at the asked place (its frame's corner or its client's, as the
    // window manager takes it) and the monitor to have followed it there.
    const QPoint asked(120, 40);
    desktop.xTool("xdotool",
                  {"windowmove", *top, QString::number(asked.x()), QString::number(asked.y())});
    ASSERT_TRUE(waitFor(
        [&] {
          const std::optional<WindowFrame> t = desktop.frameOf(*top);
          return t && (t->outer().topLeft() == asked || t->client.topLeft() == asked) &&
                 monitorUnderTop();
        },
        Desktop::kHangMs))
        << positions();
    normalSize = desktop.geometry(*monitor).size();
  }

  bool monitorUnderTop() const {
    const std::optional<WindowFrame> t = desktop.frameOf(*top);
    const std::optional<WindowFrame> m = desktop.frameOf(*monitor);
    return t && m && std::abs(m->outer().top() - (t->outer().bottom() + 1)) <= kTolerance &&
           m->outer().left() == t->outer().left();
  }

  std::string positions() const {
    return "top " + (top ? text(desktop.geometry(*top)) : "none") + ", monitor " +
           (monitor ? text(desktop.geometry(*monitor)) : "none");
  }

  void clickAt(const QString &window, QPoint at) {
    desktop.xTool("xdotool", {"mousemove", "--window", window, QString::number(at.x()),
                              QString::number(at.y()), "click", "1"});
  }

  // The maximize arrow sits 400 twips left of the monitor's outer right edge.
  void clickMaximizeArrow() {
    const std::optional<WindowFrame> m = desktop.frameOf(*monitor);
    ASSERT_TRUE(m.has_value());
    const int outerWidth = Twips::fromPixels(m->outer().width());
    clickAt(*monitor, {Twips::toPixels(outerWidth - 400) + 8, Twips::toPixels(1920) + 8});
  }

  // The maximized monitor lies over the top window: the user brings the top
  // window to the front first.
  void clickPadlock() {
    ASSERT_TRUE(waitFor(
        [&] {
          desktop.xTool("xdotool", {"windowactivate", *top});
          return desktop.xTool("xdotool", {"getactivewindow"}).trimmed() == *top;
        },
        kActMs));
    clickAt(*top, {Twips::toPixels(11400) + 4, Twips::toPixels(1605) + 5});
  }

  std::optional<WindowFrame> boxFrame() const {
    const std::optional<QString> box = desktop.windowTitled("Help", "Help");
    return box ? desktop.frameOf(*box) : std::nullopt;
  }

  bool monitorFillsTheScreen() const {
    const QSize size = desktop.geometry(*monitor).size();
    return size.width() > normalSize.width() + 100 && size.height() > normalSize.height() + 100;
  }

  bool monitorBackUnderTop() const {
    return desktop.geometry(*monitor).size() == normalSize && monitorUnderTop();
  }

  Desktop desktop;
  DesktopProgram program;
  std::optional<QString> top;
  std::optional<QString> monitor;
  QSize normalSize;
};

TEST_P(WindowManagerTest, MaximizeArrowFillsTheScreenAndRestoresTheSize) {
  const QString allowed = desktop.xTool("xprop", {"-id", *monitor, "_NET_WM_ALLOWED_ACTIONS"});
  EXPECT_TRUE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_VERT")) << allowed.toStdString();
  clickMaximizeArrow();
  ASSERT_TRUE(waitFor([&] { return monitorFillsTheScreen(); }, kActMs)) << positions();
  clickMaximizeArrow();
  EXPECT_TRUE(waitFor([&] { return monitorBackUnderTop(); }, kActMs)) << positions();
}

TEST_P(WindowManagerTest, PadlockOnAMaximizedMonitorGivesItsSizeBack) {
  clickMaximizeArrow();
  ASSERT_TRUE(waitFor([&] { return monitorFillsTheScreen(); }, kActMs)) << positions();
  clickPadlock();
  ASSERT_TRUE(waitFor([&] { return monitorBackUnderTop(); }, kActMs)) << positions();
  // The footer, and the arrow with it, are on the screen: the arrow works again.
  const std::optional<WindowFrame> m = desktop.frameOf(*monitor);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(QRect(QPoint(0, 0), kScreen).contains(m->outer())) << positions();
  clickMaximizeArrow();
  EXPECT_TRUE(waitFor([&] { return monitorFillsTheScreen(); }, kActMs)) << positions();
}

TEST_P(WindowManagerTest, HelpBoxFrameLeavesEveryBadgeInSight) {
  const QPoint origin = desktop.geometry(*top).topLeft();
  // The five badges in twips on the top window, with the digits they carry.
  const struct {
    int digit, left, top;
  } badges[] = {{1, 870, 135}, {5, 10080, 60}, {2, 1290, 1080}, {3, 2550, 1005}, {4, 10155, 465}};
  auto covered = [&](const WindowFrame &frame) {
    std::string found;
    for (const auto &badge : badges) {
      const QRect place = Twips::rect(badge.left, badge.top, 375, 360).translated(origin);
      if (frame.outer().intersects(place))
        found += "badge " + std::to_string(badge.digit) + " at " + text(place) + "; ";
    }
    return found;
  };
  // The help picture lies at 8520, 960 twips on the top window.
  clickAt(*top, {Twips::toPixels(8520) + 30, Twips::toPixels(960) + 20});
  std::optional<WindowFrame> frame;
  ASSERT_TRUE(waitFor(
      [&] {
        frame = boxFrame();
        return frame.has_value();
      },
      Desktop::kHangMs));
  // The box may come up where Qt put it and go to its place once framed.
  waitFor([&] { return covered(*frame).empty() || !(frame = boxFrame()); }, kActMs);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(covered(*frame), "") << "box frame " << text(frame->outer()) << " client "
                                 << text(frame->client) << " top " << positions();
}

const WindowManager kMutter = {"mutter", "mutter"};
const WindowManager kOpenbox = {"openbox", "openbox"};

std::string nameOf(const ::testing::TestParamInfo<WindowManager> &info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowManagerTest, ::testing::Values(kMutter, kOpenbox),
                         nameOf);

} // namespace
