// The conversation on record with the real program: a headless recording of
// an application and a device on real pseudo-terminals, and a replay of a
// recording to an application with no device at all.

#include "attachedpython.h"
#include "configfile.h"
#include "exchangescript.h"
#include "presets.h"
#include "ptypair.h"
#include "recordedtalk.h"
#include "runningmonitor.h"
#include "speedof.h"
#include "ttyspeed.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// open, 19200 by the application, PING, PONG 50 ms later, close.
const char *const kPingPong =
    R"({"t":"2026-12-17T10:00:00.000000Z","type":"recording","ports":{"device":"COM2","virtual":"COM1"},"program":"ostrel-monitor","settings":"9600,N,8,1","version":"5.0"}
{"t":"2026-12-17T10:00:00.010000Z","type":"open"}
{"t":"2026-12-17T10:00:00.011000Z","type":"settings","baud":19200,"data":8,"parity":"none","stop":1,"by":"app"}
{"t":"2026-12-17T10:00:00.100000Z","type":"data","side":"app","hex":"50494E47"}
{"t":"2026-12-17T10:00:00.150000Z","type":"data","side":"device","hex":"504F4E47"}
{"t":"2026-12-17T10:00:00.200000Z","type":"close"}
)";

// A headless monitor at 9600,N,8,1 between a device on a pseudo-terminal
// and COM1, recording from the start.
class Recording : public ::testing::Test {
protected:
  void startRecording(const QString &name) {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(device.isValid());
    const QStringList fields = {"9600", "None", "8", "1", device.slavePath(), "COM1"};
    ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::ascii2(), fields));
    recording = dir.path() + "/" + name;
    monitor = std::make_unique<RunningMonitor>(QStringLiteral(OSTREL_PROGRAM), dir.path());
    monitor->setArguments({"--headless", "--record", recording});
    monitor->setEnvironment(withoutDisplay());
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(monitor->waitForOpen(device.slavePath()));
  }

  // An application sets 19200 (and `extra` of the exchange script's
  // settings), says PING, gets PONG from the device and closes; then the
  // monitor is stopped as SIGTERM stops it.
  void pingPongThenStop(const QStringList &extra) {
    QProcess application;
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.start("python3", QStringList{"-c", kExchangeScript, monitor->linkPath(), "50494e47",
                                             "4", "baud=19200"} +
                                     extra);
    ASSERT_TRUE(waitFor([&] { return application.canReadLine(); }, 20000));
    EXPECT_EQ(application.readLine().trimmed(), "set");
    // The application's rate has reached the device before it speaks.
    ASSERT_TRUE(waitFor([&] { return speedOf(device.slavePath()) == 19200; }, 10000));
    application.write("\n");
    EXPECT_EQ(device.readExactly(4), "PING");
    ASSERT_TRUE(device.writeAll("PONG"));
    ASSERT_TRUE(waitFor([&] { return application.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(application.readAllStandardOutput().trimmed(), "504f4e47");
    // Written at least once a second while the session goes on.
    ASSERT_TRUE(
        waitFor([&] { return RecordedTalk::fileHolds(recording, "\"type\":\"close\""); }, 10000));
    ASSERT_TRUE(monitor->signal(SIGTERM, 10000));
    EXPECT_EQ(monitor->exitStatus(), 0);
  }

  QTemporaryDir dir;
  TestTty device = TestTty::createPair();
  QString recording;
  std::unique_ptr<RunningMonitor> monitor;
};

TEST_F(Recording, AHeadlessRecordingHoldsTheConversationInOrder) {
  startRecording("talk.jsonl");

  pingPongThenStop({});
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_TRUE(RecordedTalk::holdsPingPong(RecordedTalk::read(recording)));
}

// What the record states happened: an application on the plain
// pseudo-terminal sets 19200 7E1 (the kernel shows the rate and the stop
// bits, not the data bits, and even parity as none), says PING, gets PONG
// and closes. No time goes back, no side's state is told twice in a row,
// the settings hold nothing the monitor did not see, and a clean stop ends
// the file with the end record.
TEST_F(Recording, TheRecordStatesOnlyWhatHappened) {
  startRecording("plain.jsonl");
  pingPongThenStop({"7e1"});
  ASSERT_FALSE(HasFatalFailure());

  const QList<QJsonObject> records = RecordedTalk::read(recording);
  ASSERT_FALSE(records.isEmpty());
  QString last;
  QMap<QString, QJsonObject> stateOf; // by side
  for (const QJsonObject &record : records) {
    const QString line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    // The writer's times have one width: as text they sort as times.
    const QString t = record.value("t").toString();
    EXPECT_GE(t, last) << "back in time: " << line.toStdString();
    last = t;
    if (record.value("type") == "state") {
      QJsonObject state = record;
      state.remove("t");
      const QString side = record.value("side").toString();
      EXPECT_NE(stateOf.value(side), state) << "told again: " << line.toStdString();
      stateOf[side] = state;
    }
    if (record.value("type") == "settings" && record.value("by") == "app") {
      EXPECT_FALSE(record.contains("data")) << line.toStdString();
      EXPECT_FALSE(record.contains("parity")) << line.toStdString();
    }
  }
  EXPECT_TRUE(RecordedTalk::holdsPingPong(records));
}

// An application attached through ostrel-attach tells what a
// pseudo-terminal cannot carry: its DTR, its breaks, its parity and data bits.
TEST_F(Recording, AnAttachedApplicationsLinesBreaksAndSettingsAreRecorded) {
  startRecording("attached.jsonl");
  const auto got = AttachedPython::run(true, monitor->linkPath(),
                                       {"mbis:DTR", "mbic:DTR", "break", "set:B9600:CS7,PARENB"});
  ASSERT_TRUE(got);
  ASSERT_TRUE(
      waitFor([&] { return RecordedTalk::fileHolds(recording, "\"type\":\"close\""); }, 10000));
  ASSERT_TRUE(monitor->signal(SIGTERM, 10000));
  const QList<QJsonObject> records = RecordedTalk::read(recording);
  QList<QJsonObject> wanted = {{{"type", "open"}},
                               {{"type", "lines"}, {"side", "app"}, {"dtr", true}},
                               {{"type", "lines"}, {"side", "app"}, {"dtr", false}}};
  // A pseudo-terminal device takes a break as a real port would.
  EXPECT_EQ(got->value(2), "ok");
  wanted += {{{"type", "break"}, {"on", true}},
             {{"type", "break"}, {"on", false}},
             {{"type", "settings"},
              {"baud", 9600},
              {"data", 7},
              {"parity", "even"},
              {"stop", 1},
              {"by", "app"}},
             {{"type", "close"}}};
  EXPECT_TRUE(RecordedTalk::holdsInOrder(records, wanted)) << got->join(' ').toStdString();
}

struct ReplayCase {
  const char *name;
  const char *sent;
  QStringList speed;
  QByteArray reply;
  const char *mismatch; // on stderr, or nullptr for none
};

class ReplayTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ReplayTest, TheApplicationGetsTheRecordedReplyOrIsToldOfTheMismatch) {
  const ReplayCase &c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile script(dir.path() + "/pingpong.jsonl");
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  ASSERT_TRUE(script.write(kPingPong) > 0);
  script.close();
  QProcess monitor;
  monitor.setProcessEnvironment(withoutDisplay());
  monitor.setProcessChannelMode(QProcess::SeparateChannels);
  monitor.start(QStringLiteral(OSTREL_PROGRAM),
                QStringList{"--headless", "--dir", dir.path(), "--replay", script.fileName()} +
                    c.speed);
  QByteArray err;
  const auto said = [&](const QByteArray &text) {
    err += monitor.readAllStandardError();
    return err.contains(text);
  };
  ASSERT_TRUE(waitFor([&] { return said("virtual port at"); }, 20000)) << err.toStdString();

  QProcess application;
  application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  application.start("python3", {"-c", kExchangeScript, dir.path() + "/COM1",
                                QString::fromLatin1(QByteArray(c.sent).toHex()),
                                QString::number(c.reply.size()), "hold"});
  ASSERT_TRUE(waitFor([&] { return application.canReadLine(); }, 30000));
  EXPECT_EQ(QByteArray::fromHex(application.readLine().trimmed()), c.reply) << c.name;
  if (c.mismatch) {
    EXPECT_TRUE(waitFor([&] { return said(c.mismatch); }, 10000)) << err.toStdString();
  }
  application.write("\n");
  ASSERT_TRUE(waitFor([&] { return application.state() == QProcess::NotRunning; }, 10000));
  ASSERT_EQ(::kill(pid_t(monitor.processId()), SIGTERM), 0);
  ASSERT_TRUE(monitor.waitForFinished(10000));
  EXPECT_EQ(monitor.exitCode(), 0);
  err += monitor.readAllStandardError();
  if (!c.mismatch) {
    EXPECT_FALSE(err.contains("replay:")) << err.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replay, ReplayTest,
    ::testing::Values(ReplayCase{"Match", "PING", {}, "PONG", nullptr},
                      ReplayCase{
                          "MatchWithoutWaiting", "PING", {"--replay-speed", "0"}, "PONG", nullptr},
                      ReplayCase{"Mismatch",
                                 "PINX",
                                 {},
                                 "",
                                 "replay: came 50 49 4E 58 \"PINX\", expected 50 49 4E 47 "
                                 "\"PING\""}),
    [](const ::testing::TestParamInfo<ReplayCase> &info) { return std::string(info.param.name); });

} // namespace
