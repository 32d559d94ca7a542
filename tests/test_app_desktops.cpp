// Runs the real program on the desktops that users have: an X server with
// GNOME's window manager (mutter) or openbox drawing the frames, and a Wayland
// compositor (weston) with or without an X display beside it. The windows are
// read from outside, the way the window manager or a user sees them:
// positions with xwininfo, frames from the _NET_FRAME_EXTENTS property.

#include "desktop.h"
#include "desktopprogram.h"
#include "platformchoice.h"
#include "probewindow.h"
#include "vendorlinks.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocalSocket>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kPlaceMs = 10000;
// How far the monitor window's top edge may lie from the top window's lower edge.
constexpr int kTolerance = 2;

QString missingTool(const QStringList &tools) {
  for (const QString &tool : tools) {
    if (QStandardPaths::findExecutable(tool).isEmpty())
      return tool;
  }
  return {};
}

QString describe(const std::optional<WindowFrame> &frame) {
  if (!frame)
    return "no frame";
  const QRect o = frame->outer();
  return QString("outer %1,%2 %3x%4 (frame %5,%6,%7,%8)")
      .arg(o.x())
      .arg(o.y())
      .arg(o.width())
      .arg(o.height())
      .arg(frame->extents.left())
      .arg(frame->extents.right())
      .arg(frame->extents.top())
      .arg(frame->extents.bottom());
}

// The tools that a test on this window manager needs and misses, if any.
QString missingFor(const WindowManager &wm, QStringList tools) {
  tools << wm.program;
  if (QString(wm.program) == "mutter")
    tools << "dbus-daemon";
  return missingTool(tools);
}

std::string nameOf(const ::testing::TestParamInfo<WindowManager> &info) {
  return info.param.name;
}

class PairOnDesktopTest : public ::testing::TestWithParam<WindowManager> {
protected:
  void SetUp() override {
    const WindowManager &wm = GetParam();
    if (const QString tool = missingFor(wm, {"Xvfb", "xdotool", "xwininfo", "xprop"});
        !tool.isEmpty())
      GTEST_SKIP() << tool.toStdString() << " is not installed (dev.sh installs it)";
    ASSERT_TRUE(desktop.startX()) << desktop.log("Xvfb").toStdString();
    ASSERT_TRUE(desktop.startWindowManager(wm)) << desktop.log(wm.program).toStdString();
    ASSERT_TRUE(program.start(desktop.environment(), QStringLiteral(OSTREL_PROGRAM)));
    ASSERT_TRUE(program.waitUntilRunning());
    ASSERT_TRUE(waitFor(
        [&] {
          top = windowTitled(VendorLinks::topCaption());
          monitor = windowTitled(VendorLinks::monitorCaption());
          return top && monitor;
        },
        Desktop::kHangMs));
  }

  std::optional<QString> windowTitled(const QString &title) const {
    return desktop.windowTitled(title);
  }

  std::optional<WindowFrame> frameOf(const QString &window) const {
    return desktop.frameOf(window);
  }

  bool monitorUnderTop() const {
    const std::optional<WindowFrame> t = frameOf(*top);
    const std::optional<WindowFrame> m = frameOf(*monitor);
    return t && m && std::abs(m->outer().top() - (t->outer().bottom() + 1)) <= kTolerance &&
           m->outer().left() == t->outer().left();
  }

  std::string positions() const {
    return ("top " + describe(frameOf(*top)) + ", monitor " + describe(frameOf(*monitor)))
        .toStdString();
  }

  void moveTopTo(QPoint clientPos) {
    desktop.xTool("xdotool", {"windowmove", *top, QString::number(clientPos.x()),
                              QString::number(clientPos.y())});
  }

  Desktop desktop;
  DesktopProgram program;
  std::optional<QString> top;
  std::optional<QString> monitor;
};

TEST_P(PairOnDesktopTest, MonitorFrameMeetsTheTopWindowsFrameAtStartAndAfterChanges) {
  // At start, once the window manager has framed both windows.
  ASSERT_TRUE(waitFor([&] { return monitorUnderTop(); }, kPlaceMs)) << positions();
  const WindowFrame atStart = *frameOf(*top);
  EXPECT_EQ(frameOf(*monitor)->outer().width(), atStart.outer().width()) << positions();
  RecordProperty("start", positions());

  // The top window moved sideways.
  moveTopTo(atStart.client.topLeft() + QPoint(173, 0));
  EXPECT_TRUE(waitFor(
      [&] {
        const std::optional<WindowFrame> t = frameOf(*top);
        return t && t->outer().left() != atStart.outer().left() && monitorUnderTop();
      },
      kPlaceMs))
      << positions();
  RecordProperty("moved", positions());

  // The window manager gives the top window a deeper frame, with no move.
  const QMargins deeper = frameOf(*top)->extents + QMargins(0, 0, 0, 40);
  desktop.xTool("xprop",
                {"-id", *top, "-f", "_NET_FRAME_EXTENTS", "32c", "-set", "_NET_FRAME_EXTENTS",
                 QString("%1, %2, %3, %4")
                     .arg(deeper.left())
                     .arg(deeper.right())
                     .arg(deeper.top())
                     .arg(deeper.bottom())});
  EXPECT_TRUE(waitFor(
      [&] {
        const std::optional<WindowFrame> t = frameOf(*top);
        return t && t->extents == deeper && monitorUnderTop();
      },
      kPlaceMs))
      << positions();
}

// openbox drawing no frames and putting each window, when it first appears,
// where its rules say: at the top window's own left edge (1905 twips) but
// lower, so that the top window moves straight down and the monitor window,
// placed before that, must come after it.
const char *const kPlacingRules = R"(<theme><name>Borderless</name></theme>
<applications><application class="*"><decor>no</decor>
  <position force="yes"><x>127</x><y>300</y></position>
</application></applications>)";

const WindowManager kMutter = {"mutter", "mutter"};
const WindowManager kOpenbox = {"openbox", "openbox"};

INSTANTIATE_TEST_SUITE_P(WindowManagers, PairOnDesktopTest,
                         ::testing::Values(kMutter, kOpenbox,
                                           WindowManager{"openbox_placing_windows", "openbox",
                                                         kPlacingRules}),
                         nameOf);

// A window manager connects while the tests' X tools come and go on the root
// window: the server must finish its handshake whatever the last tool did.
TEST(DesktopXServerTest, AClientInItsHandshakeOutlivesTheLastClientLeaving) {
  if (const QString tool = missingTool({"Xvfb", "xwininfo"}); !tool.isEmpty())
    GTEST_SKIP() << tool.toStdString() << " is not installed (dev.sh installs it)";
  Desktop desktop;
  ASSERT_TRUE(desktop.startX()) << desktop.log("Xvfb").toStdString();
  const QString display = desktop.environment().value("DISPLAY");
  QLocalSocket arriving;
  arriving.connectToServer("/tmp/.X11-unix/X" + display.mid(1));
  ASSERT_TRUE(arriving.waitForConnected(Desktop::kHangMs)) << arriving.errorString().toStdString();
  // The only client that has finished its handshake leaves.
  ASSERT_TRUE(desktop.xTool("xwininfo", {"-root"}).contains("Width"));
  // Then the arriving one asks to be let in: little-endian, protocol 11.0, no authorization.
  const char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  arriving.write(setup, sizeof setup);
  waitFor(
      [&] {
        return arriving.bytesAvailable() > 0 || !arriving.isOpen() ||
               arriving.state() != QLocalSocket::ConnectedState;
      },
      Desktop::kHangMs);
  ASSERT_GT(arriving.bytesAvailable(), 0) << "the server closed the connection";
  // 1: the server accepted the client.
  EXPECT_EQ(arriving.read(1), QByteArray(1, 1));
}

// A client that asks for a window while openbox, having taken the screen,
// is still starting (on a busy machine, a program started as soon as the
// manager names itself): once the desktop says the manager runs, that window
// is managed too, with nothing else happening on the display.
TEST(DesktopWindowManagerTest, AWindowAskedForWhileOpenboxStillStartsIsManagedOnceItRuns) {
  if (const QString tool = missingTool({"Xvfb", "openbox", "xprop"}); !tool.isEmpty())
    GTEST_SKIP() << tool.toStdString() << " is not installed (dev.sh installs it)";
  Desktop desktop;
  ASSERT_TRUE(desktop.startX()) << desktop.log("Xvfb").toStdString();
  QTemporaryDir folder;
  const QByteArray config = (folder.path() + "/rc.xml").toLocal8Bit();
  ASSERT_EQ(mkfifo(config.constData(), 0600), 0) << std::strerror(errno);
  // openbox takes the screen, then waits on the pipe for its configuration:
  // the early window is asked for then, and then openbox is let go.
  std::optional<ProbeWindow> early;
  QString released;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!released.isEmpty())
      return;
    if (!early) {
      if (!desktop.xTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"))
        return;
      early.emplace(desktop.environment().value("DISPLAY"));
      early->map();
    }
    // Until openbox opens the pipe there is no reader, and the open fails with
    // ENXIO rather than wait: a manager that died meanwhile cannot hang the test.
    const int fd = ::open(config.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENXIO)
        released = std::strerror(errno);
      return;
    }
    const QByteArray text = "<?xml version=\"1.0\"?>\n"
                            "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n";
    ssize_t written;
    do
      written = ::write(fd, text.constData(), text.size());
    while (written < 0 && errno == EINTR);
    released = written == text.size() ? QString("released") : QString(std::strerror(errno));
    ::close(fd);
  });
  watch.start(10);
  const WindowManager held = {"openbox", "openbox", nullptr, config.constData()};
  ASSERT_TRUE(desktop.startWindowManager(held)) << desktop.log("openbox").toStdString();
  ASSERT_TRUE(waitFor([&] { return !released.isEmpty(); }, Desktop::kHangMs));
  watch.stop();
  ASSERT_EQ(released.toStdString(), "released");
  ASSERT_TRUE(early->valid());
  EXPECT_TRUE(waitFor([&] { return early->managed(); }, kPlaceMs));
}

// One line of the layout probe: the frame's height, the client size, and
// where the traffic view ends and the footer begins.
struct ProbedLayout {
  int frame, width, height, viewBottom, footerTop;
  bool operator==(const ProbedLayout &) const = default;
};

std::map<QString, ProbedLayout> parseProbe(const QString &output) {
  const QRegularExpression line(
      R"((\w+) frame=(-?\d+) size=(\d+)x(\d+) view_bottom=(-?\d+) footer_top=(-?\d+))");
  std::map<QString, ProbedLayout> layouts;
  for (auto it = line.globalMatch(output); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    layouts[m.captured(1)] = {m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                              m.captured(5).toInt(), m.captured(6).toInt()};
  }
  return layouts;
}

class LayoutOnDesktopTest : public ::testing::TestWithParam<WindowManager> {};

TEST_P(LayoutOnDesktopTest, SameSizeGivesTheSameLayoutOnceTheFrameIsDrawn) {
  const WindowManager &wm = GetParam();
  if (const QString tool = missingFor(wm, {"Xvfb", "xprop"}); !tool.isEmpty())
    GTEST_SKIP() << tool.toStdString() << " is not installed (dev.sh installs it)";
  Desktop desktop;
  ASSERT_TRUE(desktop.startX());
  ASSERT_TRUE(desktop.startWindowManager(wm)) << desktop.log(wm.program).toStdString();
  QProcessEnvironment env = desktop.environment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  DesktopProgram probe;
  ASSERT_TRUE(probe.start(env, QStringLiteral(OSTREL_LAYOUT_PROBE)));
  ASSERT_TRUE(probe.waitUntilFinished());
  ASSERT_EQ(probe.process().exitCode(), 0);
  const QString output = QString::fromLocal8Bit(probe.process().readAllStandardOutput());
  RecordProperty("probe", output.toStdString());
  const std::map<QString, ProbedLayout> layouts = parseProbe(output);
  ASSERT_TRUE(layouts.count("start") && layouts.count("resized")) << output.toStdString();
  const ProbedLayout &start = layouts.at("start");
  EXPECT_GT(start.frame, 0);
  EXPECT_EQ(start, layouts.at("resized")) << output.toStdString();
  // The rules end the view 465 twips (31 pixels) above the footer less the
  // frame's height, since they size it from the window's outer height.
  EXPECT_EQ(start.footerTop - start.viewBottom, 31 - start.frame) << output.toStdString();
  // The modem-line lamps cover no control, framed and after the resizes.
  EXPECT_TRUE(output.contains("start lamps_clear=1")) << output.toStdString();
  EXPECT_TRUE(output.contains("resized lamps_clear=1")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, LayoutOnDesktopTest, ::testing::Values(kMutter, kOpenbox),
                         nameOf);

struct ChoiceCase {
  const char *name;
  std::optional<QByteArray> platform; // QT_QPA_PLATFORM, or unset
  std::optional<QByteArray> display;  // DISPLAY, or unset
  std::optional<QByteArray> wayland;  // WAYLAND_DISPLAY, or unset
  std::optional<QByteArray> chosen;   // QT_QPA_PLATFORM afterwards, or unset
};

const char *const kChoiceVariables[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};

// Sets the variables that the choice reads in this process's environment for
// one case, and puts back what was there.
class ScopedEnvironment {
public:
  explicit ScopedEnvironment(const ChoiceCase &c) {
    for (const char *name : kChoiceVariables)
      m_saved[name] = get(name);
    set("QT_QPA_PLATFORM", c.platform);
    set("DISPLAY", c.display);
    set("WAYLAND_DISPLAY", c.wayland);
  }
  ~ScopedEnvironment() {
    for (const auto &[name, value] : m_saved)
      set(name.c_str(), value);
  }
  static std::optional<QByteArray> get(const char *name) {
    if (!qEnvironmentVariableIsSet(name))
      return std::nullopt;
    return qgetenv(name);
  }

private:
  static void set(const char *name, const std::optional<QByteArray> &value) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  std::map<std::string, std::optional<QByteArray>> m_saved;
};

TEST(PlatformChoiceTest, XIsAskedForOnlyWhenThereIsADisplayAndNoPlatformNamed) {
  const std::optional<QByteArray> none;
  const std::vector<ChoiceCase> cases = {
      {"X display, nothing named", none, ":5", none, "xcb"},
      {"X display, empty name", "", ":5", none, "xcb"},
      {"X and Wayland displays", none, ":5", "wayland-0", "xcb;wayland"},
      {"Wayland display alone", none, none, "wayland-0", none},
      {"no display", none, none, none, none},
      {"empty X display", none, "", none, none},
      {"Wayland named", "wayland", ":5", "wayland-0", "wayland"},
      {"tests' platform named", "offscreen", ":5", none, "offscreen"},
  };
  for (const ChoiceCase &c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment env(c);
    PlatformChoice::preferX();
    EXPECT_EQ(ScopedEnvironment::get("QT_QPA_PLATFORM"), c.chosen);
  }
}

TEST(PlatformChoiceTest, NoteOnlyWhereTheWindowsCannotBePlaced) {
  for (const char *platform : {"wayland", "wayland-egl"})
    EXPECT_FALSE(PlatformChoice::pairingNote(platform).isEmpty()) << platform;
  for (const char *platform : {"xcb", "offscreen", "eglfs"})
    EXPECT_TRUE(PlatformChoice::pairingNote(platform).isEmpty()) << platform;
}

enum class XDisplay { Running, Absent, NotAnswering };

struct PlatformCase {
  const char *name;
  XDisplay x;
  const char *platform; // QT_QPA_PLATFORM as the user set it, or none
  bool xLoaded;         // the X platform was loaded, whether it worked or not
  bool onWayland;
};

TEST(WaylandDesktopTest, ProgramRunsOnXWhereverAnXDisplayAnswersUnlessToldOtherwise) {
  if (const QString tool = missingTool({"Xvfb", "weston"}); !tool.isEmpty())
    GTEST_SKIP() << tool.toStdString() << " is not installed (dev.sh installs it)";
  if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         "/platforms/libqwayland-generic.so"))
    GTEST_SKIP() << "Qt's Wayland platform (qt6-wayland) is not installed (dev.sh installs it)";
  Desktop desktop;
  ASSERT_TRUE(desktop.startX());
  ASSERT_TRUE(desktop.startWayland()) << desktop.log("weston").toStdString();
  const QString note = PlatformChoice::pairingNote("wayland");
  const std::vector<PlatformCase> cases = {
      {"Wayland desktop with XWayland", XDisplay::Running, nullptr, true, false},
      {"platform named by the user", XDisplay::Running, "wayland", false, true},
      {"Wayland alone", XDisplay::Absent, nullptr, false, true},
      {"X display that does not answer", XDisplay::NotAnswering, nullptr, true, true},
  };
  for (const PlatformCase &c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = desktop.environment();
    if (c.x == XDisplay::Absent)
      env.remove("DISPLAY");
    if (c.x == XDisplay::NotAnswering)
      env.insert("DISPLAY", ":4999"); // far above the displays that Xvfb picks
    if (c.platform)
      env.insert("QT_QPA_PLATFORM", c.platform);
    DesktopProgram program;
    ASSERT_TRUE(program.start(env, QStringLiteral(OSTREL_PROGRAM)));
    ASSERT_TRUE(program.waitUntilRunning());
    const QStringList plugins = program.platformPlugins();
    EXPECT_EQ(plugins.contains("libqxcb.so"), c.xLoaded) << plugins.join(' ').toStdString();
    EXPECT_EQ(!plugins.filter(QRegularExpression("^libqwayland")).isEmpty(), c.onWayland)
        << plugins.join(' ').toStdString();
    program.stop();
    const QString errors = QString::fromLocal8Bit(program.process().readAllStandardError());
    EXPECT_EQ(errors.count(note), c.onWayland ? 1 : 0) << errors.toStdString();
  }
}

} // namespace
