// The real program started with --headless where there is no display at all:
// it relays between an application and a device, captures, and a signal ends
// it as closing the window would.

#include "configfile.h"
#include "exchangescript.h"
#include "headlessmonitor.h"
#include "headlessrun.h"
#include "presets.h"
#include "ptypair.h"
#include "pythontermios.h"
#include "rawread.h"
#include "relay.h"
#include "runningmonitor.h"
#include "smalldisk.h"
#include "speedof.h"
#include "startoptions.h"
#include "trafficpipeline.h"
#include "ttyspeed.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray translated(const QByteArray &bytes, const TableEntries &table) {
  QByteArray out;
  for (const char c : bytes)
    out += table[static_cast<unsigned char>(c)];
  return out;
}

// Dates and times differ from run to run; the rest must be exact.
QByteArray withoutClock(QByteArray content) {
  static const QRegularExpression clock("\\d\\d/\\d\\d/\\d{4}  TIME: \\d\\d:\\d\\d:\\d\\d");
  return QString::fromLatin1(content).replace(clock, "<WHEN>").toLatin1();
}

bool mapsAPlatformPlugin(qint64 pid) {
  QFile maps(QString("/proc/%1/maps").arg(pid));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/platforms/");
}

struct Stop {
  const char *name;
  int number;
};

class HeadlessTest : public ::testing::TestWithParam<Stop> {};

TEST_P(HeadlessTest, RelaysBothWaysCapturesAndEndsCleanlyOnTheSignal) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  // The configuration is what a headless start goes by: its device, its rate
  // in the capture's header, its table in the display text.
  const QStringList fields = {"19200", "None", "8", "1", device.slavePath(), "COM1"};
  ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::hex(), fields));
  RunningMonitor monitor(QStringLiteral(OSTREL_PROGRAM), dir.path());
  monitor.setArguments({"--headless", "--capture", "Session"});
  monitor.setEnvironment(withoutDisplay());
  ASSERT_TRUE(monitor.start());
  ASSERT_TRUE(monitor.waitForOpen(device.slavePath()));

  const QByteArray request("AT\x00\xff\r\n+", 7);
  const QByteArray reply("OK\x00\xfe\x80\r\n", 7);
  QProcess application;
  application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  application.start("python3",
                    {"-c", kExchangeScript, monitor.linkPath(),
                     QString::fromLatin1(request.toHex()), QString::number(reply.size())});
  EXPECT_EQ(device.readExactly(request.size()), request);
  ASSERT_TRUE(device.writeAll(reply));
  ASSERT_TRUE(waitFor([&] { return application.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(application.readAllStandardOutput().trimmed(), reply.toHex());
  // No window system was loaded, not even one that needs no display.
  EXPECT_FALSE(mapsAPlatformPlugin(monitor.processId()));

  ASSERT_TRUE(monitor.signal(GetParam().number, 10000));
  EXPECT_EQ(monitor.exitStatus(), 0);
  EXPECT_FALSE(QFileInfo(monitor.linkPath()).isSymLink());
  QFile capture(dir.path() + "/Session.TXT");
  ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
  const QByteArray rule(48, '-');
  const QByteArray expected = "CONFIG: 19200,N,8,1\r\n  DATE: <WHEN>\r\n" + rule + "\r\n" +
                              "TX:" + translated(request, Presets::hex()) + "\r\n" +
                              "RX:" + translated(reply, Presets::hex()) + "\r\n" +
                              "[END CAPTURE] DATE: <WHEN>\r\n" + rule + "\r\n";
  EXPECT_EQ(withoutClock(capture.readAll()).toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessTest,
                         ::testing::Values(Stop{"SIGTERM", SIGTERM}, Stop{"SIGINT", SIGINT},
                                           Stop{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<Stop> &info) {
                           return std::string(info.param.name);
                         });

TEST(Headless, WithoutAConfigurationTheStartSettingsAndTheAscii2TableHold) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  RunningMonitor monitor(QStringLiteral(OSTREL_PROGRAM), dir.path());
  monitor.setArguments({"--headless", "--capture", "Plain[PLAIN]"});
  monitor.setEnvironment(withoutDisplay());
  ASSERT_TRUE(monitor.start());
  // Nobody reads the device side (COM2 is no device here): the traffic is still shown.
  TestTty application = TestTty::openPath(monitor.linkPath());
  ASSERT_TRUE(application.isValid());
  const QByteArray sent("\x01"
                        "A\r",
                        3);
  ASSERT_TRUE(application.writeAll(sent));
  const QString file = dir.path() + "/Plain[PLAIN].TXT";
  const QByteArray shown = translated(sent, Presets::ascii2());
  ASSERT_TRUE(waitFor([&] { return QFileInfo(file).size() >= shown.size(); }, 10000));
  ASSERT_TRUE(monitor.signal(SIGTERM, 10000));
  EXPECT_EQ(monitor.exitStatus(), 0);
  QFile capture(file);
  ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
  EXPECT_EQ(withoutClock(capture.readAll()),
            shown + "[END CAPTURE] DATE: <WHEN>\r\n" + QByteArray(48, '-') + "\r\n");
  // Nothing was saved: no setting came from the application.
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Default.CFG"));
}

TEST(Headless, TimeStampsFromTheCommandLineGoIntoTheCapture) {
  // With and without windows alike.
  const QStringList starts[] = {{"--headless"}, {}};
  for (const QStringList &start : starts) {
    SCOPED_TRACE(start.join(' ').toStdString());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestTty device = TestTty::createPair();
    ASSERT_TRUE(device.isValid());
    ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::clear(),
                                 {"9600", "None", "8", "1", device.slavePath(), "COM1"}));
    RunningMonitor monitor(QStringLiteral(OSTREL_PROGRAM), dir.path());
    monitor.setArguments(start + QStringList{"--timestamps", "--capture", "Stamped"});
    if (start.contains("--headless"))
      monitor.setEnvironment(withoutDisplay());
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(monitor.waitForOpen(device.slavePath()));
    TestTty application = TestTty::openPath(monitor.linkPath());
    ASSERT_TRUE(application.isValid());
    ASSERT_TRUE(application.writeAll("ATZ"));
    EXPECT_EQ(device.readExactly(3), "ATZ");
    ASSERT_TRUE(device.writeAll("OK"));
    EXPECT_EQ(application.readExactly(2), "OK");
    // The application has "OK" as soon as the relay found it; the chunk it
    // makes is complete once nothing more came, which the capture shows.
    const QString file = dir.path() + "/Stamped.TXT";
    const auto captured = [&] {
      QFile f(file);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(waitFor([&] { return captured().contains("OK"); }, 10000));
    ASSERT_TRUE(device.writeAll("!"));
    EXPECT_EQ(application.readExactly(1), "!");
    ASSERT_TRUE(waitFor([&] { return QFileInfo(file).size() > 0; }, 10000));
    ASSERT_TRUE(monitor.signal(SIGTERM, 10000));
    QFile capture(file);
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    const QString lines = QString::fromLatin1(capture.readAll());
    // A stamp before each change of side only: the second device chunk has none.
    static const QRegularExpression traffic(
        "-\\r\\nTX:\\[[.0-9]+\\]ATZ\\r\\nRX:\\[[.0-9]+\\]OK\\r\\nRX:!\\r\\n\\[END CAPTURE\\]");
    EXPECT_TRUE(traffic.match(lines).hasMatch()) << lines.toStdString();
  }
}

TEST(Headless, TheApplicationsSettingsReachTheDeviceAndTheConfiguration) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  const QString config = dir.path() + "/Default.CFG";
  ASSERT_TRUE(ConfigFile::save(config, Presets::hex(),
                               {"9600", "None", "8", "1", device.slavePath(), "COM1"}));
  RunningMonitor monitor(QStringLiteral(OSTREL_PROGRAM), dir.path());
  monitor.setArguments({"--headless"});
  monitor.setEnvironment(withoutDisplay());
  ASSERT_TRUE(monitor.start());
  ASSERT_TRUE(monitor.waitForOpen(device.slavePath()));
  const auto saved = [&] {
    const auto data = ConfigFile::load(config);
    return data ? data->fields : QStringList();
  };
  ASSERT_TRUE(PythonTermios::apply(monitor.linkPath(), "B19200", {"CSTOPB"}));
  ASSERT_TRUE(
      waitFor([&] { return saved().value(0) == "19200" && saved().value(3) == "2"; }, 10000))
      << saved().join(',').toStdString();
  // The device side runs at the application's settings.
  const auto deviceSpeed = [&] {
    const int fd = ::open(device.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY);
    termios tio{};
    const bool read = fd >= 0 && ::tcgetattr(fd, &tio) == 0;
    const int speed = read && (tio.c_cflag & CSTOPB) ? TtySpeed::read(fd) : -1;
    if (fd >= 0)
      ::close(fd);
    return speed;
  };
  EXPECT_TRUE(waitFor([&] { return deviceSpeed() == 19200; }, 10000));
  // A hang-up (B0) is no rate: the saved one stays. The table is saved as it was.
  ASSERT_TRUE(PythonTermios::apply(monitor.linkPath(), "B0"));
  ASSERT_TRUE(monitor.signal(SIGTERM, 10000));
  EXPECT_EQ(monitor.exitStatus(), 0);
  EXPECT_EQ(saved(), (QStringList{"19200", "None", "8", "2", device.slavePath(), "COM1"}));
  EXPECT_TRUE(ConfigFile::load(config)->entries == Presets::hex());
}

} // namespace

// The relay forwards on a thread of its own: what it forwarded before the
// stop, but the monitor had not taken in yet, is still captured.
TEST(Headless, WhatWasForwardedBeforeTheStopIsCaptured) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  const QStringList fields = {"9600", "None", "8", "1", device.slavePath(), "COM1"};
  ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::ascii2(), fields));
  HeadlessMonitor monitor;
  monitor.load(dir.path());
  ASSERT_TRUE(monitor.startCapture("End[PLAIN]"));
  ASSERT_TRUE(waitFor(
      [&] { return monitor.relay()->state(Side::Device).kind == PortState::Kind::Open; }, 10000));
  TestTty application = TestTty::openPath(dir.path() + "/COM1");
  ASSERT_TRUE(application.isValid());
  ASSERT_TRUE(waitFor(
      [&] { return monitor.relay()->state(Side::Device).kind == PortState::Kind::Open; }, 10000));
  ASSERT_TRUE(device.writeAll("LASTWORDS"));
  // Read by the application without letting the monitor run: the relay has
  // forwarded it, and its report waits in the monitor's queue.
  ASSERT_EQ(readWithoutEvents(application.fd(), 9), "LASTWORDS");
  monitor.unload();
  QFile capture(dir.path() + "/End[PLAIN].TXT");
  ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
  EXPECT_TRUE(capture.readAll().startsWith("LASTWORDS[END CAPTURE]"));
}

// The speed a device pseudo-terminal was last set to, read from outside.
// A start that needs no configuration: the command line names the ports,
// the line settings and the table, and the tagged capture goes to standard
// output a line at a time, so that a pipe's reader sees each as it passes.
TEST(Headless, TheCommandLineAloneRunsItAndTheCaptureGoesToStandardOutput) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  QProcess monitor;
  monitor.setWorkingDirectory(dir.path());
  monitor.setProcessEnvironment(withoutDisplay());
  monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  monitor.start(QStringLiteral(OSTREL_PROGRAM),
                {"--headless", "--device", device.slavePath(), "--virtual", "COM3", "--line",
                 "19200,E,7,1", "--table", "hex", "--capture", "-"});
  const QString link = dir.path() + "/COM3";
  ASSERT_TRUE(waitFor([&] { return QFileInfo(link).isSymLink(); }, 20000));
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/COM1"));
  EXPECT_TRUE(waitFor([&] { return speedOf(device.slavePath()) == 19200; }, 10000));

  TestTty application = TestTty::openPath(link);
  ASSERT_TRUE(application.isValid());
  ASSERT_TRUE(application.writeAll("AB"));
  EXPECT_EQ(device.readExactly(2), "AB");
  QByteArray out;
  // Written while the monitor runs, not at its end.
  ASSERT_TRUE(waitFor(
      [&] {
        out += monitor.readAllStandardOutput();
        return out.contains("TX:[41][42]\n");
      },
      10000))
      << out.toStdString();

  ASSERT_EQ(::kill(pid_t(monitor.processId()), SIGTERM), 0);
  ASSERT_TRUE(monitor.waitForFinished(10000));
  EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(monitor.exitCode(), 0);
  out += monitor.readAllStandardOutput();
  const QByteArray rule(48, '-');
  const QByteArray expected = "CONFIG: 19200,E,7,1\n  DATE: <WHEN>\n" + rule + "\n" +
                              "TX:[41][42]\n" + "[END CAPTURE] DATE: <WHEN>\n" + rule + "\n";
  EXPECT_EQ(withoutClock(out).toStdString(), expected.toStdString());
  // Nothing the application set was mirrored: nothing is saved.
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Default.CFG"));
  EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// What the command line gives is laid over Default.CFG, field by field.
TEST(Headless, GivenOptionsOverrideTheConfigurationAndTheRestStays) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::dec(),
                               {"2400", "Odd", "7", "2", "COM9", "COM4"}));
  ASSERT_TRUE(ConfigFile::save(dir.path() + "/Lab.CFG", Presets::bin(),
                               {"300", "Mark", "5", "1", "COM8", "COM8"}));
  struct Case {
    StartOptions options;
    QStringList fields;
    TableEntries table;
  };
  StartOptions none, device1, line, table;
  device1.device = device.slavePath();
  line.line = LineSettings::parseLeading("19200");
  table.table = "Lab";
  const Case cases[] = {
      {none, {"2400", "Odd", "7", "2", "COM9", "COM4"}, Presets::dec()},
      {device1, {"2400", "Odd", "7", "2", device.slavePath(), "COM4"}, Presets::dec()},
      {line, {"19200", "None", "8", "1", "COM9", "COM4"}, Presets::dec()},
      {table, {"2400", "Odd", "7", "2", "COM9", "COM4"}, Presets::bin()},
  };
  for (const Case &c : cases) {
    HeadlessMonitor monitor;
    monitor.load(dir.path(), c.options);
    EXPECT_EQ(monitor.settings().toFields(), c.fields);
    EXPECT_TRUE(monitor.pipeline()->table().entries() == c.table);
    monitor.unload();
  }
}

TEST(Headless, ACaptureThatCannotBeWrittenEndsTheRunWithStatusOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Something that is not a regular file stands at the capture's place.
  ASSERT_TRUE(QDir(dir.path()).mkdir("Busy.TXT"));
  RunningMonitor monitor(QStringLiteral(OSTREL_PROGRAM), dir.path());
  monitor.setArguments({"--headless", "--capture", "Busy"});
  monitor.setEnvironment(withoutDisplay());
  // It may end before its link could be seen: only its end is waited for.
  monitor.start(0);
  ASSERT_TRUE(monitor.waitForExit(10000));
  EXPECT_EQ(monitor.exitStatus(), 1);
  EXPECT_FALSE(QFileInfo(monitor.linkPath()).isSymLink());
}

// A folder where the virtual port cannot be made leaves nothing to relay:
// the run ends at once with status 1 and the reason.
TEST(Headless, WithoutItsVirtualPortTheRunEndsWithTheReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  SmallDisk readOnly;
  if (!readOnly.mount(dir.path(), 64 * 1024, true))
    GTEST_SKIP() << "cannot mount a read-only file system: " << readOnly.error().toStdString();
  HeadlessRun run(dir.path(), {});
  EXPECT_EQ(run.waitForExit(), 1) << run.errors().toStdString();
  EXPECT_TRUE(run.errors().contains("ostrel-monitor: no virtual port: "))
      << run.errors().toStdString();
  EXPECT_TRUE(run.errors().contains(QString::fromLocal8Bit(std::strerror(EROFS))))
      << run.errors().toStdString();
}

// A full disk ends the capture with a line on standard error; the file holds
// whole lines only, and the relay goes on.
TEST(Headless, AFullDiskEndsTheCaptureWithAMessageAndWholeLines) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  SmallDisk disk;
  if (!disk.mount(dir.path(), 128 * 1024))
    GTEST_SKIP() << "cannot mount a small file system: " << disk.error().toStdString();
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  const QStringList fields = {"9600", "None", "8", "1", device.slavePath(), "COM1"};
  ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::ascii(), fields));
  HeadlessRun run(dir.path(), {"--capture", "Full"});
  ASSERT_TRUE(waitFor([&] { return QFileInfo(dir.path() + "/COM1").isSymLink(); }, 20000));
  const QByteArray line(500, 'D');
  TestTty application = TestTty::openPath(dir.path() + "/COM1");
  ASSERT_TRUE(application.isValid());
  for (int i = 0; i < 1000 && !run.errors().contains("the capture has stopped"); ++i) {
    ASSERT_TRUE(device.writeAll(line));
    ASSERT_EQ(application.readExactly(line.size()), line);
  }
  ASSERT_TRUE(run.waitForError("ostrel-monitor: the capture has stopped: " + dir.path() +
                               "/Full.TXT: " + QString::fromLocal8Bit(std::strerror(ENOSPC))))
      << run.errors().toStdString();
  // The relay carries on without the capture.
  ASSERT_TRUE(device.writeAll("after"));
  EXPECT_EQ(application.readExactly(5), "after");
  QFile capture(dir.path() + "/Full.TXT");
  ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
  const QByteArray content = capture.readAll();
  ASSERT_TRUE(content.endsWith("\r\n"));
  const QList<QByteArray> records = content.chopped(1).split('\n');
  ASSERT_GT(records.size(), 3);
  static const QRegularExpression whole("^RX:D+\r$");
  // Each record after the header is a whole chunk the relay took.
  for (qsizetype i = 3; i < records.size(); ++i)
    ASSERT_TRUE(whole.match(QString::fromLatin1(records[i])).hasMatch())
        << i << ": " << records[i].left(40).toStdString();
  EXPECT_FALSE(content.contains("[END CAPTURE]"));
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0) << run.errors().toStdString();
}

// A capture another running monitor writes is neither removed nor truncated
// by a second monitor started in the same folder with the same name.
TEST(Headless, ASecondMonitorNeverTakesOverTheFirstOnesCapture) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  const QString config = dir.path() + "/Default.CFG";
  ASSERT_TRUE(ConfigFile::save(config, Presets::ascii(),
                               {"9600", "None", "8", "1", device.slavePath(), "COM1"}));
  RunningMonitor first(QStringLiteral(OSTREL_PROGRAM), dir.path());
  first.setArguments({"--headless", "--capture", "cap"});
  first.setEnvironment(withoutDisplay());
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(first.waitForOpen(device.slavePath()));
  TestTty application = TestTty::openPath(first.linkPath());
  ASSERT_TRUE(application.isValid());
  const auto contents = [&] {
    QFile file(dir.path() + "/cap.TXT");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  };
  ASSERT_TRUE(device.writeAll("first"));
  ASSERT_EQ(application.readExactly(5), "first");
  ASSERT_TRUE(waitFor([&] { return contents().contains("RX:first\r\n"); }));
  const QByteArray before = contents();

  // The second one gets a virtual port of its own, and the same capture name.
  ASSERT_TRUE(
      ConfigFile::save(config, Presets::ascii(), {"9600", "None", "8", "1", "/dev/null", "COM2"}));
  HeadlessRun second(dir.path(), {"--capture", "cap"});
  EXPECT_EQ(second.waitForExit(), 1) << second.errors().toStdString();
  EXPECT_TRUE(second.errors().contains("another running monitor is writing it"))
      << second.errors().toStdString();
  EXPECT_EQ(contents(), before);

  ASSERT_TRUE(device.writeAll("again"));
  ASSERT_EQ(application.readExactly(5), "again");
  ASSERT_TRUE(waitFor([&] { return contents() == before + "RX:again\r\n"; }))
      << contents().toStdString();
  ASSERT_TRUE(first.terminate(10000));
  EXPECT_TRUE(contents().startsWith(before + "RX:again\r\n[END CAPTURE]"));
}
