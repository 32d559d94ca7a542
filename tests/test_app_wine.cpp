// A Windows program under Wine talks through the monitor: it is pointed at the
// virtual port by the registry value that maps COM1, writes a line to the
// device and reads the device's reply. Run only where Wine and the MinGW
// compiler are installed; the Wine prefix is made afresh in a temporary folder.

#include "appfixture.h"
#include "waitfor.h"
#include "windowpart.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

constexpr int kWineStartMs = 300000; // a first wineboot writes a whole prefix
constexpr int kProgramMs = 180000;

struct Mode {
  const char *name;
  bool attached;
};

void PrintTo(const Mode &mode, std::ostream *os) {
  *os << mode.name;
}

// What one step of the Windows program answered: "name ok detail" or "name fail CODE".
struct Step {
  bool ok = false;
  QString detail;
};

std::map<QString, Step> parseSteps(const QString &output) {
  std::map<QString, Step> steps;
  for (const QString &line : output.split('\n', Qt::SkipEmptyParts)) {
    const QString trimmed = line.trimmed();
    const QStringList words = trimmed.split(' ');
    if (words.size() < 2)
      continue;
    steps[words[0]] = {words[1] == "ok", trimmed.section(' ', 2)};
  }
  return steps;
}

QProcessEnvironment wineEnvironment(const QString &prefix) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("WINEPREFIX", prefix);
  env.insert("WINEDEBUG", qEnvironmentVariable("OSTREL_WINEDEBUG", "-all"));
  // No display to ask about installing the .NET and HTML runtimes on.
  env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
  return env;
}

// Runs a command to its end while the event loop (and so the monitor) goes on.
struct Ran {
  bool finished = false;
  int exitCode = -1;
  QString output;
  qint64 ms = 0;
};

Ran runToEnd(const QString &program, const QStringList &args, const QProcessEnvironment &env,
             int timeoutMs) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  p.start(program, args);
  Ran ran;
  ran.finished = p.waitForStarted(10000) &&
                 waitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
  if (!ran.finished) {
    p.kill();
    p.waitForFinished(5000);
  }
  ran.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  ran.output = QString::fromLocal8Bit(p.readAll());
  ran.ms = clock.elapsed();
  return ran;
}

// The compiled program and a fresh prefix, made once for all cases.
struct WineSetup {
  QTemporaryDir dir;
  QString exe;
  QString prefix;
  QString failure;
  qint64 bootMs = 0;

  WineSetup() {
    exe = dir.path() + "/wincomm.exe";
    prefix = dir.path() + "/prefix";
    const Ran compiled =
        runToEnd("x86_64-w64-mingw32-gcc",
                 {"-O2", "-Wall", "-o", exe, QStringLiteral(OSTREL_WINCOMM_SOURCE)},
                 QProcessEnvironment::systemEnvironment(), 120000);
    if (!compiled.finished || compiled.exitCode != 0) {
      failure = "compiling the Windows program failed: " + compiled.output;
      return;
    }
    const Ran booted = runToEnd("wineboot", {"-i"}, wineEnvironment(prefix), kWineStartMs);
    bootMs = booted.ms;
    if (!booted.finished || booted.exitCode != 0)
      failure = "wineboot failed: " + booted.output;
  }
  ~WineSetup() { runToEnd("wineserver", {"-k"}, wineEnvironment(prefix), 30000); }
};

class WineTest : public AppFixture, public ::testing::WithParamInterface<Mode> {
protected:
  static WineSetup &setup() {
    if (!made)
      made = std::make_unique<WineSetup>();
    return *made;
  }
  // While the application still runs: stopping the Wine server waits on its event loop.
  static void TearDownTestSuite() { made.reset(); }

  static std::unique_ptr<WineSetup> made;

  void SetUp() override {
    AppFixture::SetUp();
    for (const char *tool : {"wine", "wineboot", "wineserver", "x86_64-w64-mingw32-gcc"}) {
      if (QStandardPaths::findExecutable(tool).isEmpty())
        GTEST_SKIP() << tool << " is not installed (the Wine test is opt-in)";
    }
#ifndef OSTREL_ATTACH_PROGRAM
    if (GetParam().attached)
      GTEST_SKIP() << "ostrel-attach is not part of this build";
#endif
    ASSERT_TRUE(setup().failure.isEmpty()) << setup().failure.toStdString();
    RecordProperty("wineboot_ms", QString::number(setup().bootMs).toStdString());
    std::printf("fresh prefix made in %lld ms\n", static_cast<long long>(setup().bootMs));
  }

  QProcessEnvironment env() const {
    return wineEnvironment(setup().prefix);
  }

  // Maps COM1 of the prefix to the monitor's link. Wine rebuilds dosdevices/com1
  // from this value when the next wineserver starts, and undoes a link made by hand.
  void mapCom1() {
    const QString value = path("COM1");
    const Ran added = runToEnd("wine",
                               {"reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", "COM1", "/t",
                                "REG_SZ", "/d", value, "/f"},
                               env(), kWineStartMs);
    ASSERT_TRUE(added.finished && added.exitCode == 0) << added.output.toStdString();
    const Ran stopped = runToEnd("wineserver", {"-k"}, env(), 60000);
    ASSERT_TRUE(stopped.finished) << stopped.output.toStdString();
  }
};

std::unique_ptr<WineSetup> WineTest::made;

TEST_P(WineTest, WindowsProgramTalksToTheDeviceThroughTheMonitor) {
  start();
  connectDevice();
  mapCom1();
  const Mode mode = GetParam();
  QStringList args = {setup().exe, "COM1", "HELLO FROM WINE"};
  QString program = "wine";
#ifdef OSTREL_ATTACH_PROGRAM
  if (mode.attached) {
    args.prepend("wine");
    program = QStringLiteral(OSTREL_ATTACH_PROGRAM);
  }
#endif
  QProcess windows;
  windows.setProcessEnvironment(env());
  windows.setWorkingDirectory(dir.path());
  windows.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  windows.start(program, args);
  ASSERT_TRUE(windows.waitForStarted(10000));

  // The device answers the line once it has come whole.
  QByteArray seen;
  const bool lineCame = waitFor(
      [&] {
        seen += device->readAvailable();
        return seen.contains('\n') || windows.state() == QProcess::NotRunning;
      },
      kProgramMs);
  EXPECT_EQ(seen, "HELLO FROM WINE\n");
  if (lineCame && seen.endsWith('\n')) {
    EXPECT_TRUE(device->writeAll("FROM DEVICE\r\n"));
  }
  const bool ended = waitFor([&] { return windows.state() == QProcess::NotRunning; }, kProgramMs);
  if (!ended) {
    windows.kill();
    windows.waitForFinished(5000);
  }
  const QString output = QString::fromLocal8Bit(windows.readAll());
  RecordProperty("program_output", output.toStdString());
  RecordProperty("program_ms", QString::number(clock.elapsed()).toStdString());
  std::printf("%s: the Windows program ran %lld ms\n", mode.name,
              static_cast<long long>(clock.elapsed()));
  ASSERT_TRUE(ended) << output.toStdString();
  EXPECT_EQ(windows.exitCode(), 0) << output.toStdString();

  std::map<QString, Step> steps = parseSteps(output);
  EXPECT_TRUE(steps["open"].ok) << output.toStdString();
  EXPECT_TRUE(steps["write"].ok) << output.toStdString();
  EXPECT_TRUE(steps["read"].ok) << output.toStdString();
  EXPECT_EQ(steps["read"].detail, "FROM DEVICE");
  // The rate reaches the monitor either way: a pseudo-terminal carries it.
  EXPECT_TRUE(
      waitFor([&] { return part<QComboBox>(m, "AFF_BAUDS")->currentText() == "19200"; }, 10000))
      << part<QComboBox>(m, "AFF_BAUDS")->currentText().toStdString();
  if (!mode.attached) {
    // A plain pseudo-terminal: what Wine answers is recorded, not required.
    for (const char *name : {"setcommstate", "getcommstate", "setdtr", "modemstatus"})
      std::printf("unattached %s: %s %s\n", name, steps[name].ok ? "ok" : "fail",
                  qPrintable(steps[name].detail));
    return;
  }
  EXPECT_TRUE(steps["setcommstate"].ok) << output.toStdString();
  EXPECT_TRUE(steps["setdtr"].ok) << output.toStdString();
  EXPECT_TRUE(steps["modemstatus"].ok) << output.toStdString();
  EXPECT_EQ(steps["getcommstate"].detail, "19200 7 2 0") << output.toStdString();
  settle();
  EXPECT_TRUE(waitFor(
      [&] {
        return part<QComboBox>(m, "AFF_BAUDS")->currentText() == "19200" &&
               part<QComboBox>(m, "AFF_PARITY")->currentText() == "Even" &&
               part<QComboBox>(m, "AFF_BIT_LENG")->currentText() == "7" &&
               part<QComboBox>(m, "AFF_STOP_BIT")->currentText() == "1";
      },
      10000))
      << part<QComboBox>(m, "AFF_BAUDS")->currentText().toStdString() << " "
      << part<QComboBox>(m, "AFF_PARITY")->currentText().toStdString() << " "
      << part<QComboBox>(m, "AFF_BIT_LENG")->currentText().toStdString() << " "
      << part<QComboBox>(m, "AFF_STOP_BIT")->currentText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, WineTest,
                         ::testing::Values(Mode{"unattached", false}, Mode{"attached", true}),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
