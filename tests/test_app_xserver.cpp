// Runs the real program in a real X server (Xvfb) and looks at its windows
// from outside, the way a window manager or a user would see them.

#include "desktop.h"
#include "vendorlinks.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr int kStartMs = 20000;
constexpr int kFollowMs = 2000;

class XServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *tool : {"Xvfb", "xdotool", "xwininfo"}) {
      if (QStandardPaths::findExecutable(tool).isEmpty())
        GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_TRUE(dir.isValid());
    startServer();
    startProgram();
  }

  void TearDown() override { stop(program); }

  void startServer() {
    ASSERT_TRUE(desktop.startX()) << desktop.log("Xvfb").toStdString();
    display = desktop.environment().value("DISPLAY");
  }

  void startProgram() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(OSTREL_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The program has come through its start once it has published its virtual port.
    waitFor(
        [&] {
          return QFileInfo(linkPath()).isSymLink() || program.state() == QProcess::NotRunning;
        },
        Desktop::kHangMs);
    ASSERT_TRUE(QFileInfo(linkPath()).isSymLink());
    ASSERT_TRUE(waitFor([&] { return topWindow() && monitorWindow(); }, Desktop::kHangMs));
  }

  static void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
      return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
      process.kill();
      process.waitForFinished(5000);
    }
  }

  QString linkPath() const { return dir.path() + "/COM1"; }

  QString tool(const QString &name, const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(name, args);
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
      return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
  }

  QStringList visibleWindows(const QString &titlePattern) {
    return tool("xdotool", {"search", "--onlyvisible", "--name", titlePattern})
        .split('\n', Qt::SkipEmptyParts);
  }

  // The one visible window with exactly this title.
  std::optional<QString> windowTitled(const QString &title) {
    std::optional<QString> match;
    for (const QString &id : visibleWindows("Ostrel|Help")) {
      if (tool("xdotool", {"getwindowname", id}).trimmed() != title)
        continue;
      if (match)
        return std::nullopt;
      match = id;
    }
    return match;
  }

  std::optional<QString> topWindow() { return windowTitled(VendorLinks::topCaption()); }
  std::optional<QString> monitorWindow() { return windowTitled(VendorLinks::monitorCaption()); }

  // Position and size as the X server holds them.
  QRect geometry(const QString &window) {
    const QString info = tool("xwininfo", {"-id", window});
    auto field = [&](const char *label) {
      const QRegularExpression re(QString(label) + R"(:\s+(-?\d+))");
      return re.match(info).captured(1).toInt();
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height")};
  }

  bool monitorUnder(const QRect &top, const QRect &monitor) const {
    return monitor.left() == top.left() && monitor.top() == top.bottom() + 1;
  }

  void clickAt(const QString &window, QPoint at) {
    tool("xdotool", {"mousemove", "--window", window, QString::number(at.x()),
                     QString::number(at.y()), "click", "1"});
  }

  // Without a window manager the focus moves only when asked to.
  void focusWindow(const QString &window) {
    ASSERT_TRUE(waitFor(
        [&] {
          tool("xdotool", {"windowfocus", window});
          return tool("xdotool", {"getwindowfocus"}).trimmed() == window;
        },
        kStartMs));
  }

  void pressKeyIn(const QString &window, const QString &key) {
    focusWindow(window);
    tool("xdotool", {"key", key});
  }

  // Keys and typed text go wherever the program has put the keyboard focus.
  void keys(const QString &keys) {
    tool("xdotool", QStringList{"key", "--delay", "20"} + keys.split(' ', Qt::SkipEmptyParts));
  }
  void type(const QString &text) { tool("xdotool", {"type", "--delay", "20", text}); }

  // A control of the monitor window, by its place in twips: clicked a little
  // inside its left edge, clear of a combo box's arrow.
  void clickControl(const QString &monitor, int leftTwips, int topTwips) {
    clickAt(monitor, {leftTwips / 15 + 12, topTwips / 15 + 10});
  }

  QString configPath() const { return dir.path() + "/Default.CFG"; }

  // Lines 257 to 262 of the saved configuration (baud rate, parity, data bits,
  // stop bits, device port, virtual port) once the file is whole.
  QList<QByteArray> savedFields() const {
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly))
      return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 262)
      return {};
    QList<QByteArray> fields;
    for (int i = 256; i < 262; ++i)
      fields.append(lines[i].trimmed());
    return fields;
  }

  QList<QByteArray> waitForSave() {
    QList<QByteArray> fields;
    waitFor([&] { return !(fields = savedFields()).isEmpty(); }, kStartMs);
    return fields;
  }

  QTemporaryDir dir;
  Desktop desktop;
  QProcess program;
  QString display;
};

TEST_F(XServerTest, MonitorWindowStartsUnderTheTopWindowAndFollowsItSideways) {
  const QString top = *topWindow();
  const QString monitor = *monitorWindow();
  const QRect topAtStart = geometry(top);
  const QRect monitorAtStart = geometry(monitor);
  EXPECT_TRUE(monitorUnder(topAtStart, monitorAtStart))
      << "top " << topAtStart.x() << "," << topAtStart.y() << " " << topAtStart.height()
      << " monitor " << monitorAtStart.x() << "," << monitorAtStart.y();
  EXPECT_EQ(monitorAtStart.width(), topAtStart.width());

  const struct { int dx, dy; } moves[] = {{173, 0}, {-90, 57}};
  for (const auto &move : moves) {
    const QRect before = geometry(top);
    tool("xdotool", {"windowmove", top, QString::number(before.x() + move.dx),
                     QString::number(before.y() + move.dy)});
    QElapsedTimer clock;
    clock.start();
    const bool followed = waitFor(
        [&] {
          const QRect t = geometry(top);
          return t.left() == before.x() + move.dx && monitorUnder(t, geometry(monitor));
        },
        kFollowMs);
    EXPECT_TRUE(followed) << "after a move by " << move.dx << "," << move.dy;
    RecordProperty("follow_ms_" + std::to_string(move.dx), static_cast<int>(clock.elapsed()));
  }
}

TEST_F(XServerTest, HelpBoxThenPinoutWindowThenBackToThePair) {
  const QString top = *topWindow();
  // The help picture lies at 8520, 960 twips on the top window.
  clickAt(top, {8520 / 15 + 30, 960 / 15 + 20});
  std::optional<QString> box;
  ASSERT_TRUE(waitFor([&] { return (box = windowTitled("Help")).has_value(); }, kStartMs));
  // The badges and the controls they mark cover the top window: the box stays off it.
  const QRect topPlace = geometry(top);
  const QRect boxPlace = geometry(*box);
  EXPECT_FALSE(boxPlace.intersects(topPlace))
      << "box " << boxPlace.x() << "," << boxPlace.y() << " " << boxPlace.width() << "x"
      << boxPlace.height() << " top " << topPlace.x() << "," << topPlace.y() << " "
      << topPlace.width() << "x" << topPlace.height();
  pressKeyIn(*box, "Return");

  const QString pinoutTitle = "Ostrel Serial Port Monitor Cable Pinout";
  std::optional<QString> pinout;
  ASSERT_TRUE(waitFor([&] { return (pinout = windowTitled(pinoutTitle)).has_value(); }, kStartMs));
  EXPECT_EQ(geometry(*pinout).size(), QSize(965, 663));
  pressKeyIn(*pinout, "Escape");
  EXPECT_TRUE(waitFor([&] { return !windowTitled(pinoutTitle); }, kStartMs));
  EXPECT_TRUE(topWindow() && monitorWindow());
}

// Places in twips on the monitor window.
constexpr QPoint kDeviceBox(6810, 435);
constexpr QPoint kBaudBox(3690, 1455);
constexpr QPoint kParityBox(4845, 1455);
constexpr QPoint kDataBitsBox(5940, 1455);
constexpr QPoint kStopBitsBox(7035, 1455);
constexpr QPoint kLimitBox(8910, 1980 + 225); // inside the monitor frame at 1980

TEST_F(XServerTest, LineSettingBoxesRefuseTypedKeys) {
  const QString monitor = *monitorWindow();
  focusWindow(monitor);
  struct Case {
    QPoint box;
    QString typed;
  };
  const Case cases[] = {{kParityBox, "qne"}, {kDataBitsBox, "7x"}, {kStopBitsBox, "9"}};
  for (const Case &c : cases) {
    clickControl(monitor, c.box.x(), c.box.y());
    type(c.typed);
    keys("BackSpace Delete ctrl+v");
  }
  // Leaving the device box saves what the boxes hold.
  ASSERT_FALSE(QFile::exists(configPath()));
  clickControl(monitor, kDeviceBox.x(), kDeviceBox.y());
  keys("Tab");
  const QList<QByteArray> fields = waitForSave();
  ASSERT_EQ(fields.size(), 6) << "leaving the device box saved nothing";
  EXPECT_EQ(fields.mid(0, 4), (QList<QByteArray>{"9600", "None", "8", "1"}));
}

// Without a mouse: the parity box's list opens from the keyboard and takes a
// pick there; the box keeps it, as leaving the device box then saves.
TEST_F(XServerTest, ParityIsPickedWithTheKeyboardAlone) {
  const QString monitor = *monitorWindow();
  focusWindow(monitor);
  clickControl(monitor, kParityBox.x(), kParityBox.y());
  keys("alt+Down Home Down Return");
  clickControl(monitor, kDeviceBox.x(), kDeviceBox.y());
  keys("Tab");
  const QList<QByteArray> fields = waitForSave();
  ASSERT_EQ(fields.size(), 6) << "leaving the device box saved nothing";
  EXPECT_EQ(fields.mid(0, 4), (QList<QByteArray>{"9600", "Even", "8", "1"}));
}

TEST_F(XServerTest, LeavingTheDeviceBoxSavesTheConfiguration) {
  const QString monitor = *monitorWindow();
  focusWindow(monitor);
  struct Way {
    const char *name;
    std::function<void()> leave;
  };
  const std::vector<Way> ways = {
      {"click on another box", [&] { clickControl(monitor, kLimitBox.x(), kLimitBox.y()); }},
      {"Tab", [&] { keys("Tab"); }},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    // The previous save is on disk, so nothing is still on its way.
    QFile::remove(configPath());
    clickControl(monitor, kDeviceBox.x(), kDeviceBox.y());
    way.leave();
    EXPECT_EQ(waitForSave().size(), 6);
  }
}

TEST_F(XServerTest, TypedPortAndBaudRateStayAsTyped) {
  const QString monitor = *monitorWindow();
  focusWindow(monitor);
  // Listed texts begin with what is typed: "110" with "1", "COM1" with "C".
  clickControl(monitor, kBaudBox.x(), kBaudBox.y());
  keys("ctrl+a");
  type("1");
  clickControl(monitor, kDeviceBox.x(), kDeviceBox.y());
  keys("ctrl+a BackSpace");
  type("C");
  keys("Tab");
  const QList<QByteArray> fields = waitForSave();
  ASSERT_EQ(fields.size(), 6);
  EXPECT_EQ(fields[0], "1");
  EXPECT_EQ(fields[4], "C");
}

TEST_F(XServerTest, StoppingTheProgramRemovesItsVirtualPortLink) {
  ASSERT_TRUE(QFileInfo(linkPath()).isSymLink());
  EXPECT_TRUE(QFileInfo(linkPath()).symLinkTarget().startsWith("/dev/pts/"));
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_FALSE(QFileInfo(linkPath()).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(linkPath()));
}

} // namespace
