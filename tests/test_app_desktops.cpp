// Runs the real program on the desktops that users have: an X server with
// GNOME's window manager (mutter) or openbox drawing the frames, and a Wayland
// compositor (weston) with or without an X display beside it. The windows are
// read from outside, the way the window manager or a user sees them:
// positions with xwininfo, frames from the _NET_FRAME_EXTENTS property.

#include "platformchoice.h"
#include "vendorlinks.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kStartMs = 30000;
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

void stopProcess(QProcess &process) {
  if (process.state() == QProcess::NotRunning)
    return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

// Waits for one line on the standard output of a process that writes it once
// it is ready.
std::optional<QString> firstLine(QProcess &process) {
  const bool ready = waitFor(
      [&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, kStartMs);
  if (!ready || !process.canReadLine())
    return std::nullopt;
  return QString::fromLatin1(process.readLine()).trimmed();
}

// A window manager as a desktop runs it.
struct WindowManager {
  const char *name;
  const char *program;
  // openbox only: the rules of its configuration, or none for its defaults.
  const char *openboxRules = nullptr;
};

void PrintTo(const WindowManager &wm, std::ostream *out) {
  *out << wm.name;
}

// The processes that a desktop is made of (a display server, a window
// manager, a compositor), each started for one test and ended with it, the
// last one first. Each writes its messages to a log in a private runtime
// folder, which a failed start shows.
class Desktop {
public:
  Desktop() {
    m_env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                             "DBUS_SESSION_BUS_ADDRESS"})
      m_env.remove(name);
    m_env.insert("XDG_RUNTIME_DIR", m_runtime.path());
  }
  ~Desktop() {
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
      stopProcess(**it);
  }

  // Xvfb picks a free display itself and writes its number once it accepts clients.
  bool startX() {
    QProcess &x = spawn(
        "Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, true);
    const std::optional<QString> number = firstLine(x);
    if (number)
      m_env.insert("DISPLAY", ":" + *number);
    return number.has_value();
  }

  bool startWindowManager(const WindowManager &wm) {
    QStringList args;
    QProcessEnvironment env = m_env;
    if (QString(wm.program) == "mutter") {
      // mutter wants a session bus; a private one keeps the test off the user's.
      QProcess &bus = spawn("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, true);
      const std::optional<QString> address = firstLine(bus);
      if (!address)
        return false;
      env.insert("DBUS_SESSION_BUS_ADDRESS", *address);
      args = {"--x11", "--replace"};
    }
    if (wm.openboxRules) {
      args = {"--config-file", writeOpenboxConfig(wm.openboxRules)};
      // openbox looks for themes in the home folder: this one has the theme named in the rules.
      env.insert("HOME", m_runtime.path());
    }
    spawn(wm.program, args, false, env);
    // A window manager names itself on the root window once it manages windows.
    return waitFor(
        [&] {
          return xTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        },
        kStartMs);
  }

  bool startWayland() {
    const QString socket = "ostrel-wayland";
    spawn("weston",
          {"--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0", "--no-config"});
    m_env.insert("WAYLAND_DISPLAY", socket);
    m_env.insert("XDG_SESSION_TYPE", "wayland");
    return waitFor([&] { return QFileInfo::exists(m_runtime.path() + "/" + socket); }, kStartMs);
  }

  QProcessEnvironment environment() const { return m_env; }

  QString log(const QString &program) const {
    QFile file(logPath(program));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
  }

  // Standard output of an X tool run on this desktop, empty when it failed.
  QString xTool(const QString &name, const QStringList &args) const {
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(name, args);
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
      return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
  }

private:
  QString logPath(const QString &program) const {
    return m_runtime.path() + "/" + program + ".log";
  }

  // A configuration with the given rules, and a theme without borders, in
  // the runtime folder; returns the configuration's path.
  QString writeOpenboxConfig(const char *rules) const {
    const QString themes = m_runtime.path() + "/.themes/Borderless/openbox-3";
    QDir().mkpath(themes);
    QFile theme(themes + "/themerc");
    if (theme.open(QIODevice::WriteOnly))
      theme.write("border.width: 0\n");
    QFile config(m_runtime.path() + "/rc.xml");
    if (config.open(QIODevice::WriteOnly)) {
      config.write("<?xml version=\"1.0\"?>\n"
                   "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n");
      config.write(rules);
      config.write("\n</openbox_config>\n");
    }
    return config.fileName();
  }

  QProcess &spawn(const QString &program, const QStringList &args, bool readOutput = false,
                  std::optional<QProcessEnvironment> env = std::nullopt) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env.value_or(m_env));
    if (!readOutput)
      process->setStandardOutputFile(logPath(program));
    process->setStandardErrorFile(logPath(program), QIODevice::Append);
    process->start(program, args);
    m_processes.push_back(std::move(process));
    return *m_processes.back();
  }

  QTemporaryDir m_runtime;
  QProcessEnvironment m_env;
  std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The real program (or the layout probe) started in a folder of its own.
class Program {
public:
  ~Program() { stop(); }

  bool start(const QProcessEnvironment &env, const QString &path = QStringLiteral(OSTREL_PROGRAM)) {
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_dir.path());
    m_process.start(path, {});
    return m_process.waitForStarted(5000);
  }

  // The program has come through its start once it has published its virtual port.
  bool waitUntilRunning() {
    return waitFor([&] { return QFileInfo(m_dir.path() + "/COM1").isSymLink(); }, kStartMs);
  }

  bool waitUntilFinished() {
    return waitFor([&] { return m_process.state() == QProcess::NotRunning; }, 4 * kStartMs);
  }

  // File names of the Qt platform plugins mapped into the running process.
  QStringList platformPlugins() const {
    QFile maps(QString("/proc/%1/maps").arg(m_process.processId()));
    if (!maps.open(QIODevice::ReadOnly))
      return {};
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
      const int at = line.indexOf("/platforms/");
      const QString name = QString::fromLocal8Bit(line.mid(at + 11)).trimmed();
      if (at >= 0 && !plugins.contains(name))
        plugins.append(name);
    }
    return plugins;
  }

  void stop() { stopProcess(m_process); }
  QProcess &process() { return m_process; }

private:
  QTemporaryDir m_dir;
  QProcess m_process;
};

// A window with the frame that the window manager drew around it.
struct Frame {
  QRect client;
  QMargins extents;
  QRect outer() const { return client.marginsAdded(extents); }
};

QString describe(const std::optional<Frame> &frame) {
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
    ASSERT_TRUE(program.start(desktop.environment()));
    ASSERT_TRUE(program.waitUntilRunning());
    ASSERT_TRUE(waitFor(
        [&] {
          top = windowTitled(VendorLinks::topCaption());
          monitor = windowTitled(VendorLinks::monitorCaption());
          return top && monitor;
        },
        kStartMs));
  }

  // The one visible window with exactly this title.
  std::optional<QString> windowTitled(const QString &title) const {
    std::optional<QString> match;
    const QString found = desktop.xTool("xdotool", {"search", "--onlyvisible", "--name", "Ostrel"});
    for (const QString &id : found.split('\n', Qt::SkipEmptyParts)) {
      if (desktop.xTool("xdotool", {"getwindowname", id}).trimmed() != title)
        continue;
      if (match)
        return std::nullopt;
      match = id;
    }
    return match;
  }

  // None until the window manager has published the frame.
  std::optional<Frame> frameOf(const QString &window) const {
    const QRegularExpression extents(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))");
    const QRegularExpressionMatch e =
        extents.match(desktop.xTool("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}));
    if (!e.hasMatch())
      return std::nullopt;
    const QString info = desktop.xTool("xwininfo", {"-id", window});
    auto field = [&](const char *label) {
      return QRegularExpression(QString(label) + R"(:\s+(-?\d+))").match(info).captured(1).toInt();
    };
    const QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                       field("Width"), field("Height"));
    // The property lists left, right, top, bottom.
    const QMargins margins(e.captured(1).toInt(), e.captured(3).toInt(), e.captured(2).toInt(),
                           e.captured(4).toInt());
    return Frame{client, margins};
  }

  bool monitorUnderTop() const {
    const std::optional<Frame> t = frameOf(*top);
    const std::optional<Frame> m = frameOf(*monitor);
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
  Program program;
  std::optional<QString> top;
  std::optional<QString> monitor;
};

TEST_P(PairOnDesktopTest, MonitorFrameMeetsTheTopWindowsFrameAtStartAndAfterChanges) {
  // At start, once the window manager has framed both windows.
  ASSERT_TRUE(waitFor([&] { return monitorUnderTop(); }, kPlaceMs)) << positions();
  const Frame atStart = *frameOf(*top);
  EXPECT_EQ(frameOf(*monitor)->outer().width(), atStart.outer().width()) << positions();
  RecordProperty("start", positions());

  // The top window moved sideways.
  moveTopTo(atStart.client.topLeft() + QPoint(173, 0));
  EXPECT_TRUE(waitFor(
      [&] {
        const std::optional<Frame> t = frameOf(*top);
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
        const std::optional<Frame> t = frameOf(*top);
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
  Program probe;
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
    Program program;
    ASSERT_TRUE(program.start(env));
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
