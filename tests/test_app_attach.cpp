#include "appfixture.h"
#include "attachedpython.h"
#include "configfile.h"
#include "headlessmonitor.h"
#include "presets.h"
#include "settingstext.h"
#include "windowpart.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTest>

#include <termios.h>

namespace {

class AttachAppTest : public AppFixture {
protected:
  QStringList savedLineSettings() {
    const auto config = ConfigFile::load(path("Default.CFG"));
    return config ? config->fields.mid(0, 4) : QStringList();
  }
};

// What a pseudo-terminal alone hides, parity and data bits, reaches the boxes
// and the saved configuration when the application is attached.
TEST_F(AttachAppTest, AttachedApplicationsFullSettingsReachTheBoxesAndTheConfiguration) {
  start();
  connectDevice();
  const auto got = AttachedPython::run(true, path("COM1"), {"set:B19200:CS7,PARENB,CSTOPB", "get"});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, QStringList({"ok", "cs7 parenb=1 parodd=0 cstopb=1 B19200"}));
  const QStringList expected = {"19200", "Even", "7", "2"};
  ASSERT_TRUE(waitFor([&] { return savedLineSettings() == expected; }))
      << savedLineSettings().join(',').toStdString();
  settle();
  EXPECT_EQ(part<QComboBox>(m, "AFF_BAUDS")->currentText(), "19200");
  EXPECT_EQ(part<QComboBox>(m, "AFF_PARITY")->currentText(), "Even");
  EXPECT_EQ(part<QComboBox>(m, "AFF_BIT_LENG")->currentText(), "7");
  EXPECT_EQ(part<QComboBox>(m, "AFF_STOP_BIT")->currentText(), "2");
  EXPECT_TRUE(top->settingsString().endsWith("19200,E,7,2")) << top->settingsString().toStdString();
}

// The window and the monitor without windows follow one set of rules: the
// same attached application, setting 19200 7E2 and then 38400, leaves the
// same Default.CFG behind, byte for byte.
TEST_F(AttachAppTest, WindowAndHeadlessSaveTheSameConfigurationForTheSameApplication) {
  device = std::make_unique<TestTty>(TestTty::createPair());
  ASSERT_TRUE(device->isValid());
  QTemporaryDir headlessDir;
  ASSERT_TRUE(headlessDir.isValid());
  const QStringList fields = {"9600", "None", "8", "1", device->slavePath(), "COM1"};
  for (const QString &folder : {dir.path(), headlessDir.path()})
    ASSERT_TRUE(ConfigFile::save(folder + "/Default.CFG", Presets::hex(), fields));
  const QStringList steps = {"set:B19200:CS7,PARENB,CSTOPB", "rate:B38400"};
  const QStringList expected = {"38400", "Even", "7", "2"};
  const auto saved = [](const QString &folder) {
    const auto config = ConfigFile::load(folder + "/Default.CFG");
    return config ? config->fields.mid(0, 4) : QStringList();
  };
  const auto bytes = [](const QString &folder) {
    QFile file(folder + "/Default.CFG");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };

  start();
  ASSERT_EQ(shown(Side::Device).caption, "PORT OPEN");
  ASSERT_EQ(AttachedPython::run(true, path("COM1"), steps), QStringList({"ok", "ok"}));
  ASSERT_TRUE(waitFor([&] { return saved(dir.path()) == expected; }))
      << saved(dir.path()).join(',').toStdString();
  settle();
  top->unload();
  const QByteArray fromWindow = bytes(dir.path());

  HeadlessMonitor headless;
  headless.load(headlessDir.path());
  ASSERT_TRUE(
      waitFor([&] { return headless.relay()->state(Side::Device).kind == PortState::Kind::Open; }));
  ASSERT_EQ(AttachedPython::run(true, headlessDir.path() + "/COM1", steps),
            QStringList({"ok", "ok"}));
  ASSERT_TRUE(waitFor([&] { return saved(headlessDir.path()) == expected; }))
      << saved(headlessDir.path()).join(',').toStdString();
  headless.relay()->sync();
  headless.unload();
  EXPECT_EQ(bytes(headlessDir.path()), fromWindow);
  EXPECT_EQ(fromWindow, ConfigFile::serialize(Presets::hex(), expected + fields.mid(4)));
}

// As a real port keeps its settings: a second attached application reads
// back what the first set, a third that changes only the rate leaves the
// device at 7E1; the user's own pick in the boxes lets them go.
TEST_F(AttachAppTest, AttachedSettingsAreKeptForThePortAcrossOpens) {
  start();
  connectDevice();
  const auto run = [&](const QStringList &steps) {
    return AttachedPython::run(true, path("COM1"), steps).value_or(QStringList{"script failed"});
  };
  ASSERT_EQ(run({"set:B19200:CS7,PARENB"}), QStringList{"ok"});
  ASSERT_TRUE(waitFor([&] {
    return savedLineSettings() == QStringList({"19200", "Even", "7", "1"});
  }));
  settle();
  EXPECT_EQ(run({"get"}), QStringList{"cs7 parenb=1 parodd=0 cstopb=0 B19200"});
  EXPECT_EQ(run({"rate:B9600", "get"}),
            QStringList({"ok", "cs7 parenb=1 parodd=0 cstopb=0 B9600"}));
  ASSERT_TRUE(waitFor([&] {
    return savedLineSettings() == QStringList({"9600", "Even", "7", "1"});
  })) << savedLineSettings().join(',').toStdString();
  settle();
  // What the device side runs (a pseudo-terminal device would not show it).
  EXPECT_EQ(inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); }),
            "9600,E,7,1");

  // The user picks "None" from the parity list.
  QComboBox *parity = part<QComboBox>(m, "AFF_PARITY");
  parity->showPopup();
  QAbstractItemView *view = parity->view();
  ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
  const int row = parity->findText("None");
  ASSERT_GE(row, 0);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(view->model()->index(row, 0)).center());
  settle();
  ASSERT_EQ(inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); }),
            "9600,N,7,1");
  EXPECT_EQ(run({"get"}), QStringList{"cs8 parenb=0 parodd=0 cstopb=0 B9600"});
}

// The same application without the launcher: the pseudo-terminal alone,
// whose even parity and 7 data bits never show.
TEST_F(AttachAppTest, UnattachedApplicationLeavesParityAndDataBitsAsTheBoxesHave) {
  start();
  connectDevice();
  const auto got =
      AttachedPython::run(false, path("COM1"), {"set:B19200:CS7,PARENB,CSTOPB", "get"});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, QStringList({"ok", "cs8 parenb=0 parodd=0 cstopb=1 B19200"}));
  ASSERT_TRUE(waitFor([&] { return part<QComboBox>(m, "AFF_STOP_BIT")->currentText() == "2"; }));
  settle();
  EXPECT_EQ(part<QComboBox>(m, "AFF_BAUDS")->currentText(), "19200");
  EXPECT_EQ(part<QComboBox>(m, "AFF_PARITY")->currentText(), "None");
  EXPECT_EQ(part<QComboBox>(m, "AFF_BIT_LENG")->currentText(), "8");
}

// Only on a real port named in OSTREL_MODEM_TEST_PORT (e.g. /dev/ttyS0): the
// attached application's DTR and RTS are read back from the kernel.
TEST_F(AttachAppTest, AttachedApplicationsLinesReachARealPort) {
  const QString device = qEnvironmentVariable("OSTREL_MODEM_TEST_PORT");
  if (device.isEmpty())
    GTEST_SKIP() << "set OSTREL_MODEM_TEST_PORT to a serial port whose lines may be toggled";
  start();
  m->setBoxText(part<PortBox>(m, "INP_COMM"), device);
  settle();
  ASSERT_EQ(shown(Side::Device).caption, "PORT OPEN");
  struct Step {
    const char *call;
    QSerialPort::PinoutSignal pin;
    bool asserted;
  };
  const Step steps[] = {{"mbis:DTR", QSerialPort::DataTerminalReadySignal, true},
                        {"mbic:DTR", QSerialPort::DataTerminalReadySignal, false},
                        {"mbis:RTS", QSerialPort::RequestToSendSignal, true},
                        {"mbic:RTS", QSerialPort::RequestToSendSignal, false}};
  const auto pins = [&] {
    return inEngine([](RelayEngine *e) {
      return e->deviceSide()->findChild<QSerialPort *>()->pinoutSignals();
    });
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.call);
    // The application holds the port while the line is read back: its own
    // open reopened the device side, which must not undo what it set.
    const auto python = AttachedPython::start(true, path("COM1"), {step.call, "ready", "hold"});
    ASSERT_TRUE(waitFor([&] { return python->canReadLine(); }, 20000));
    settle();
    EXPECT_TRUE(waitFor([&] { return pins().testFlag(step.pin) == step.asserted; }));
    python->write("\n");
    const auto got = AttachedPython::finish(*python);
    EXPECT_EQ(got, QStringList({"ok", "ready"}));
  }
}

} // namespace

namespace {

struct LauncherRun {
  int exitCode = -1;
  QString out;
  QString err;
};

LauncherRun launch(const QStringList &args, const QProcessEnvironment &env = {}) {
  QProcess launcher;
  if (!env.isEmpty())
    launcher.setProcessEnvironment(env);
  launcher.start(AttachedPython::launcher(), args);
  if (!launcher.waitForFinished(20000) || launcher.exitStatus() != QProcess::NormalExit)
    return {};
  return {launcher.exitCode(), QString::fromLocal8Bit(launcher.readAllStandardOutput()),
          QString::fromLocal8Bit(launcher.readAllStandardError())};
}

TEST(AttachLauncher, HelpAndVersionPrintAndEndWithZero) {
  const LauncherRun help = launch({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: ostrel-attach [--help|--version] COMMAND [ARGS...]"));
  const LauncherRun version = launch({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "ostrel-attach " OSTREL_VERSION "\n");
}

TEST(AttachLauncher, MistakesEndWithAReason) {
  struct Case {
    QStringList args;
    int exitCode;
  };
  const Case cases[] = {{{}, 1}, {{"--bogus"}, 1}, {{"--"}, 1}, {{"no-such-command-here"}, 127}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const LauncherRun run = launch(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_FALSE(run.err.isEmpty());
  }
}

// The exit code tells a missing command from one that cannot run even when
// the reason cannot be written (here standard error is closed).
TEST(AttachLauncher, MissingCommandEndsWith127EvenWithoutStandardError) {
  QProcess shell;
  shell.start(
      "sh", {"-c", "\"$1\" no-such-command-here 2>&-; echo $?", "sh", AttachedPython::launcher()});
  ASSERT_TRUE(shell.waitForFinished(20000));
  EXPECT_EQ(shell.readAllStandardOutput().trimmed(), "127");
}

// The command runs with its arguments untouched, the library first in
// LD_PRELOAD and whatever was preloaded before kept after it.
TEST(AttachLauncher, CommandRunsWithTheLibraryPreloadedBeforeOthers) {
  const QString library =
      QFileInfo(AttachedPython::launcher()).absolutePath() + "/libostrel-attach.so";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LD_PRELOAD", library);
  const LauncherRun run =
      launch({"--", "sh", "-c", "printf '%s|%s' \"$LD_PRELOAD\" \"$1\"", "sh", "a b;$c"}, env);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, library + ":" + library + "|a b;$c");
}

} // namespace
