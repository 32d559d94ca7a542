#include "attachedpython.h"
#include "attachserver.h"
#include "comm.h"
#include "devicelines.h"
#include "ptypair.h"
#include "relay.h"
#include "relayengine.h"
#include "relayonpty.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kSettings = "9600,N,8,1";

// Where this user's monitor listens for that pseudo-terminal.
QString socketPath(dev_t rdev) {
  QString error;
  const QString folder =
      AttachServer::socketFolder(qgetenv("XDG_RUNTIME_DIR"), ::geteuid(), &error);
  return folder.isEmpty() ? error : AttachServer::socketPath(folder, rdev);
}
constexpr int kAllInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI;

// Stands in for a device port with modem lines, which a pseudo-terminal
// lacks; what the monitor sets on it is recorded.
struct LinesStandIn {
  std::atomic<int> lines{TIOCM_CTS | TIOCM_DSR};
  QList<QPair<int, bool>> sets;
  QList<bool> breaks;
  bool breakWorks = true;

  DeviceLines::Port port() {
    return {[this] { return lines.load(); },
            [this](int line, bool level) {
              sets.append({line, level});
              return true;
            },
            [this](bool on) {
              breaks.append(on);
              return breakWorks;
            }};
  }
};

// A monitor relay on this thread between a pseudo-terminal "device" and the
// COM1 link, whose attach server answers the applications started here.
class AttachFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    engine.setLinkDirectory(dir.path() + "/");
    device = std::make_unique<TestTty>(TestTty::createPair());
    ASSERT_TRUE(device->isValid());
    engine.INIT_SERIAL_DIRECT_VSP("COM1", kSettings);
    engine.INIT_SERIAL_DIRECT(device->slavePath(), "COM1", kSettings);
    ASSERT_EQ(engine.state(Side::Device), PortState::open());
    ASSERT_TRUE(engine.attachServer()->isListening());
    engine.startPolling();
  }

  void useStandIn() { engine.deviceLines()->setPort(standIn.port()); }
  QString link() const { return dir.path() + "/COM1"; }

  static QStringList run(bool attached, const QString &path, const QStringList &steps) {
    return AttachedPython::run(attached, path, steps).value_or(QStringList{"script failed"});
  }
  QStringList attached(const QStringList &steps) { return run(true, link(), steps); }

  QTemporaryDir dir;
  RelayEngine engine;
  std::unique_ptr<TestTty> device;
  LinesStandIn standIn;
};

} // namespace

TEST(AttachCodes, CflagGivesTheCodesOfTheSettingsEvent) {
  struct Case {
    tcflag_t cflag;
    AttachServer::LineCodes codes;
  };
  const Case cases[] = {
      {CS8, {0, 0, 8}},
      {CS7 | PARENB | CSTOPB, {2, 2, 7}},
      {CS7 | PARENB | PARODD, {0, 1, 7}},
      {CS6 | PARENB | PARODD | CMSPAR, {0, 3, 6}},
      {CS5 | PARENB | CMSPAR | CSTOPB, {2, 4, 5}},
      {CS8 | PARODD | CMSPAR, {0, 0, 8}}, // without PARENB there is no parity bit
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cflag);
    const AttachServer::LineCodes got = AttachServer::codesOf(c.cflag);
    EXPECT_EQ(got.stopBits, c.codes.stopBits);
    EXPECT_EQ(got.parity, c.codes.parity);
    EXPECT_EQ(got.dataBits, c.codes.dataBits);
  }
}

TEST(AttachCodes, OnlyTheMonitorsOwnUserIsServedAndTheNameCarriesUserAndDevice) {
  EXPECT_TRUE(AttachServer::peerAllowed(1000, 1000));
  EXPECT_FALSE(AttachServer::peerAllowed(0, 1000));
  EXPECT_FALSE(AttachServer::peerAllowed(1000, 0));
  EXPECT_EQ(AttachServer::socketPath("/run/user/1000/ostrel-attach", makedev(136, 7)),
            "/run/user/1000/ostrel-attach/136:7");
}

TEST_F(AttachFixture, FullSettingsAreMirroredWholeAndReadBackAsSet) {
  QSignalSpy baud(&engine, &RelayEngine::baudRateChanged);
  QSignalSpy line(&engine, &RelayEngine::lineSettingsChanged);
  EXPECT_EQ(attached({"set:B19200:CS7,PARENB,CSTOPB", "get"}),
            QStringList({"ok", "cs7 parenb=1 parodd=0 cstopb=1 B19200"}));
  ASSERT_FALSE(baud.isEmpty());
  EXPECT_EQ(baud.last().at(0).toInt(), 19200);
  // Every report is whole: what the pseudo-terminal showed of it (even
  // parity looks like none there) never comes between.
  ASSERT_FALSE(line.isEmpty());
  for (const QList<QVariant> &report : line)
    EXPECT_EQ(report, QVariantList({2, 2, 7}));
}

TEST_F(AttachFixture, SettingsChangedByAnUnattachedProgramAreNotOverlaid) {
  ASSERT_EQ(attached({"set:B19200:CS7,PARENB"}), QStringList{"ok"});
  // Another program changes the port without the library: the pseudo-terminal stands.
  EXPECT_EQ(run(false, link(), {"set:B9600:CS8,CSTOPB"}), QStringList{"ok"});
  EXPECT_EQ(attached({"get"}), QStringList{"cs8 parenb=0 parodd=0 cstopb=1 B9600"});
}

// A program that reads the settings back and sets them again with something
// else changed, or nothing, must succeed as on a real port: glibc fails such a
// call when the terminal does not change although the data bits or parity
// asked for differ from the pseudo-terminal's.
TEST_F(AttachFixture, SettingsReadBackAreTakenAgainAsByARealPort) {
  QSignalSpy line(&engine, &RelayEngine::lineSettingsChanged);
  EXPECT_EQ(attached({"set:B19200:CS8", "amend:CS7,PARENB", "get", "amend:CSTOPB", "get",
                      "amend:", "get"}),
            QStringList({"ok", "ok", "cs7 parenb=1 parodd=0 cstopb=0 B19200", "ok",
                         "cs7 parenb=1 parodd=0 cstopb=1 B19200", "ok",
                         "cs7 parenb=1 parodd=0 cstopb=1 B19200"}));
  ASSERT_FALSE(line.isEmpty());
  EXPECT_EQ(line.last(), QVariantList({2, 2, 7}));
}

TEST_F(AttachFixture, WithoutTheLauncherThePortIsAPlainPseudoTerminal) {
  QSignalSpy line(&engine, &RelayEngine::lineSettingsChanged);
  const QStringList got =
      run(false, link(), {"set:B19200:CS7,PARENB,CSTOPB", "get", "mbis:DTR", "mget"});
  ASSERT_EQ(got.size(), 4);
  EXPECT_EQ(got[0], "ok");
  EXPECT_EQ(got[1], "cs8 parenb=0 parodd=0 cstopb=1 B19200");
  EXPECT_TRUE(got[2] == "EINVAL" || got[2] == "ENOTTY") << got[2].toStdString();
  EXPECT_TRUE(got[3] == "EINVAL" || got[3] == "ENOTTY") << got[3].toStdString();
  // The pseudo-terminal's own report: stop bits seen, data bits hidden.
  ASSERT_TRUE(waitFor([&] { return !line.isEmpty(); }));
  EXPECT_EQ(line.last(), QVariantList({2, -1, -1}));
}

TEST_F(AttachFixture, DtrAndRtsGoToTheDeviceAndComeBackWithItsInputLines) {
  useStandIn();
  standIn.lines = kAllInputs;
  const int out = TIOCM_DTR | TIOCM_RTS;
  EXPECT_EQ(
      attached({"mget", "mbic:DTR", "mget", "mbis:DTR", "mbic:RTS", "mget"}),
      QStringList({QString::number(out | kAllInputs), "ok", QString::number(TIOCM_RTS | kAllInputs),
                   "ok", "ok", QString::number(TIOCM_DTR | kAllInputs)}));
  const QList<QPair<int, bool>> expected = {
      {TIOCM_DTR, false}, {TIOCM_DTR, true}, {TIOCM_RTS, false}};
  EXPECT_EQ(standIn.sets, expected);
}

TEST_F(AttachFixture, AReopenedDeviceGetsTheApplicationsLinesAgain) {
  useStandIn();
  const auto python = AttachedPython::start(true, link(), {"mbic:DTR", "hold"});
  ASSERT_TRUE(waitFor([&] { return python->canReadLine(); }, 20000));
  standIn.sets.clear();
  // What the application's open does to the device side, after its lines were set.
  engine.INIT_SERIAL_DIRECT(device->slavePath(), "COM1", kSettings);
  const QList<QPair<int, bool>> expected = {{TIOCM_DTR, false}, {TIOCM_RTS, true}};
  EXPECT_EQ(standIn.sets, expected);
  python->write("\n");
  EXPECT_EQ(AttachedPython::finish(*python), QStringList{"ok"});
}

TEST_F(AttachFixture, HangUpDropsDtrAndRtsWithoutMirroringARate) {
  useStandIn();
  QSignalSpy baud(&engine, &RelayEngine::baudRateChanged);
  EXPECT_EQ(attached({"set:B0:CS8", "mget"}), QStringList({"ok", QString::number(standIn.lines)}));
  EXPECT_TRUE(baud.isEmpty());
  const QList<QPair<int, bool>> expected = {{TIOCM_DTR, false}, {TIOCM_RTS, false}};
  EXPECT_EQ(standIn.sets, expected);
}

TEST_F(AttachFixture, WaitReturnsOnAChangeOfARequestedLineOnly) {
  useStandIn();
  standIn.lines = TIOCM_CTS;
  QSignalSpy looked(engine.deviceLines(), &DeviceLines::changed);
  const auto python = AttachedPython::start(true, link(), {"miwait:CTS,DSR"});
  ASSERT_TRUE(waitFor([&] { return engine.deviceLines()->watching(); }, 20000));
  // Ring is not asked for: the application keeps waiting.
  standIn.lines = TIOCM_CTS | TIOCM_RI;
  ASSERT_TRUE(waitFor([&] { return !looked.isEmpty(); }));
  EXPECT_EQ(python->state(), QProcess::Running);
  standIn.lines = TIOCM_RI | TIOCM_DSR;
  EXPECT_EQ(AttachedPython::finish(*python),
            QStringList{"ok " + QString::number(TIOCM_DTR | TIOCM_RTS | TIOCM_RI | TIOCM_DSR)});
  // No one waits any more: the lines are no longer watched.
  EXPECT_TRUE(waitFor([&] { return !engine.deviceLines()->watching(); }));
}

TEST_F(AttachFixture, SignalEndsAWaitWithEintrAndTheMonitorLetsItGo) {
  useStandIn();
  EXPECT_EQ(attached({"miwait-alarm:CTS"}), QStringList{"EINTR"});
  EXPECT_TRUE(waitFor([&] {
    return engine.attachServer()->sessionCount() == 0 && !engine.deviceLines()->watching();
  }));
}

TEST_F(AttachFixture, BreakReachesTheDeviceForAQuarterSecond) {
  useStandIn();
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(attached({"break"}), QStringList{"ok"});
  EXPECT_GE(took.elapsed(), 250);
  EXPECT_EQ(standIn.breaks, QList<bool>({true, false}));
}

TEST_F(AttachFixture, EachMonitorAnswersForItsOwnPortOnly) {
  RelayEngine second;
  second.setLinkDirectory(dir.path() + "/");
  second.INIT_SERIAL_DIRECT_VSP("COM2", kSettings);
  ASSERT_TRUE(second.attachServer()->isListening());
  QSignalSpy firstLine(&engine, &RelayEngine::lineSettingsChanged);
  QSignalSpy secondLine(&second, &RelayEngine::lineSettingsChanged);
  EXPECT_EQ(run(true, dir.path() + "/COM2", {"set:B9600:CS6,PARENB,PARODD", "get"}),
            QStringList({"ok", "cs6 parenb=1 parodd=1 cstopb=0 B9600"}));
  ASSERT_FALSE(secondLine.isEmpty());
  EXPECT_EQ(secondLine.last(), QVariantList({0, 1, 6}));
  EXPECT_TRUE(firstLine.isEmpty());
  // Once the second monitor's port is gone, its pseudo-terminal has no one to answer for it.
  second.closeVirtual();
  EXPECT_FALSE(second.attachServer()->isListening());
}

// The monitor's side of the same rule: a client of another user gets no answer.
TEST_F(AttachFixture, AClientOfAnotherUserGetsNoAnswer) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to connect as another user";
  struct stat st {};
  ASSERT_EQ(::stat(engine.VSPort()->deviceInUse().toLocal8Bit().constData(), &st), 0);
  QProcess client;
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start("python3", {"-c", R"(
import ctypes, os, socket, struct, sys
# Another user whose file access is still root's, so that the private
# folder lets it through and only the monitor's own check is left.
os.setegid(65534); os.seteuid(65534)
ctypes.CDLL(None).setfsuid(0)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(struct.pack('IIIIII', 0x4f415454, 4, 0, 0, 0, 0))
try:
    print(len(s.recv(64)))
except ConnectionResetError:
    print(0)
)",
                           socketPath(st.st_rdev)});
  ASSERT_TRUE(waitFor([&] { return client.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(client.readAllStandardOutput().trimmed(), "0");
  EXPECT_EQ(engine.attachServer()->sessionCount(), 0);
}

namespace {

// A raw client of the attach socket; -1 when the connection was refused.
int connectRaw(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
    return fd;
  if (fd >= 0)
    ::close(fd);
  return -1;
}

} // namespace

// Many callers at once, before the monitor gets round to accepting any: none
// is refused, and each gets its answer.
TEST_F(AttachFixture, CallersArrivingTogetherAreAllServed) {
  struct stat st {};
  ASSERT_EQ(::stat(engine.VSPort()->deviceInUse().toLocal8Bit().constData(), &st), 0);
  const QString path = socketPath(st.st_rdev);
  QList<int> callers;
  for (int i = 0; i < 24; ++i) {
    const int fd = connectRaw(path);
    ASSERT_GE(fd, 0) << "caller " << i << " refused";
    callers.append(fd);
    ostrel_attach_request request{OSTREL_ATTACH_MAGIC, OSTREL_ATTACH_GET_CFLAG, {}};
    ASSERT_EQ(::send(fd, &request, sizeof request, MSG_NOSIGNAL), ssize_t(sizeof request));
  }
  int answered = 0;
  EXPECT_TRUE(waitFor([&] {
    for (int &fd : callers) {
      ostrel_attach_reply reply{};
      if (fd >= 0 && ::recv(fd, &reply, sizeof reply, 0) == ssize_t(sizeof reply)) {
        answered += reply.magic == OSTREL_ATTACH_MAGIC;
        ::close(std::exchange(fd, -1));
      }
    }
    return answered == callers.size();
  }));
  for (int fd : callers) {
    if (fd >= 0)
      ::close(fd);
  }
}

// Connections that never ask anything neither lock applications out at the
// limit nor stay for good.
TEST_F(AttachFixture, IdleConnectionsNeitherLockApplicationsOutNorStay) {
  struct stat st {};
  ASSERT_EQ(::stat(engine.VSPort()->deviceInUse().toLocal8Bit().constData(), &st), 0);
  QList<int> idle;
  for (int i = 0; i < AttachServer::kMaxSessions; ++i) {
    const int fd = connectRaw(socketPath(st.st_rdev));
    ASSERT_GE(fd, 0);
    idle.append(fd);
  }
  ASSERT_TRUE(
      waitFor([&] { return engine.attachServer()->sessionCount() == AttachServer::kMaxSessions; }));
  EXPECT_EQ(attached({"set:B19200:CS7,PARENB", "get"}),
            QStringList({"ok", "cs7 parenb=1 parodd=0 cstopb=0 B19200"}));
  EXPECT_TRUE(waitFor([&] { return engine.attachServer()->sessionCount() == 0; },
                      AttachServer::kIdleMs * 3));
  for (int fd : idle)
    ::close(fd);
}

TEST(AttachRelay, ModemLinesAreReportedToListenersOnly) {
  RelayOnPty rig;
  ASSERT_TRUE(rig.device.isValid());
  rig.open(kSettings);
  Relay &relay = rig.relay;
  TestTty &device = rig.device;
  auto standIn = std::make_shared<LinesStandIn>();
  relay.inspect([standIn](RelayEngine *e) {
    e->deviceLines()->setPort(standIn->port());
    return 0;
  });
  const auto watching = [&] {
    return relay.inspect([](RelayEngine *e) { return e->deviceLines()->watching(); });
  };
  EXPECT_FALSE(watching());
  {
    QSignalSpy lines(&relay, &Relay::modemLinesChanged);
    ASSERT_TRUE(waitFor([&] { return !lines.isEmpty(); }));
    EXPECT_EQ(lines.last().at(0).toInt(), TIOCM_CTS | TIOCM_DSR);
    EXPECT_TRUE(watching());
    standIn->lines = TIOCM_RI;
    ASSERT_TRUE(waitFor([&] { return lines.last().at(0).toInt() == TIOCM_RI; }));
    relay.command(&RelayEngine::closeDevice);
    relay.command(&RelayEngine::INIT_SERIAL_DIRECT, "/nonexistent/port", "COM1", kSettings);
    ASSERT_TRUE(waitFor([&] { return lines.last().at(0).toInt() == -1; }));
  }
  // The listener is gone: the watch ends with the next change no one takes.
  relay.command(&RelayEngine::INIT_SERIAL_DIRECT, device.slavePath(), "COM1", kSettings);
  EXPECT_TRUE(waitFor([&] { return !watching(); }));
}

TEST_F(AttachFixture, ModemCallsWithANullPointerFailWithEfault) {
  useStandIn();
  EXPECT_EQ(attached({"mnull:TIOCMGET", "mnull:TIOCMSET", "mnull:TIOCMBIS", "mnull:TIOCMBIC"}),
            QStringList({"EFAULT", "EFAULT", "EFAULT", "EFAULT"}));
  EXPECT_TRUE(standIn.sets.isEmpty());
}

// BOTHER without a rate of its own (a plain termios, or glibc's whose speed
// field holds a B-code) keeps the rate the terminal has: that one is
// mirrored, never 0 (a hang-up) nor BOTHER's own value.
TEST_F(AttachFixture, BotherWithoutARateMirrorsTheRateTheTerminalKeeps) {
  useStandIn();
  QSignalSpy baud(&engine, &RelayEngine::baudRateChanged);
  QSignalSpy line(&engine, &RelayEngine::lineSettingsChanged);
  EXPECT_EQ(attached({"set2:250000:CS8", "setb:CS8", "setraw:CS6"}),
            QStringList({"ok", "ok", "ok"}));
  QList<int> rates;
  for (const QList<QVariant> &report : baud)
    rates.append(report.at(0).toInt());
  EXPECT_EQ(rates, QList<int>{250000});
  EXPECT_TRUE(standIn.sets.isEmpty()) << "DTR or RTS dropped";
  ASSERT_FALSE(line.isEmpty());
  EXPECT_EQ(line.last(), QVariantList({0, 0, 6}));
}

// What an attached application set stays with the port, as a real port
// keeps it: the next attached application reads it back, and one that
// changes only the rate keeps the rest. Only the user's own change of the
// line settings (the device side opened with others) lets it go.
TEST_F(AttachFixture, SettingsAreKeptForThePortUntilTheUserChangesThem) {
  QSignalSpy openClose(&engine, &RelayEngine::applicationOpenClose);
  QSignalSpy line(&engine, &RelayEngine::lineSettingsChanged);
  const auto closes = [&] {
    return std::count_if(openClose.begin(), openClose.end(),
                         [](const QList<QVariant> &e) { return !e.at(0).toBool(); });
  };
  ASSERT_EQ(attached({"set:B19200:CS7,PARENB", "get"}),
            QStringList({"ok", "cs7 parenb=1 parodd=0 cstopb=0 B19200"}));
  ASSERT_TRUE(waitFor([&] { return closes() == 1; }));
  EXPECT_EQ(attached({"get"}), QStringList{"cs7 parenb=1 parodd=0 cstopb=0 B19200"});
  EXPECT_EQ(attached({"rate:B9600", "get"}),
            QStringList({"ok", "cs7 parenb=1 parodd=0 cstopb=0 B9600"}));
  ASSERT_FALSE(line.isEmpty());
  EXPECT_EQ(line.last(), QVariantList({0, 2, 7})) << "the device turned to 8N1";

  // The windows mirror the settings onto the device side (first the rate
  // alone, then the rest); that keeps them.
  engine.INIT_SERIAL_DIRECT(device->slavePath(), "COM1", "9600,N,8,1");
  engine.INIT_SERIAL_DIRECT(device->slavePath(), "COM1", "9600,E,7,1");
  EXPECT_EQ(attached({"get"}), QStringList{"cs7 parenb=1 parodd=0 cstopb=0 B9600"});
  // The user picks other settings in the boxes: the port has those now.
  engine.INIT_SERIAL_DIRECT(device->slavePath(), "COM1", "9600,N,8,1");
  EXPECT_EQ(attached({"get"}), QStringList{"cs8 parenb=0 parodd=0 cstopb=0 B9600"});
}

TEST_F(AttachFixture, ABreakTheDeviceCannotTakeFailsWithEio) {
  useStandIn();
  standIn.breakWorks = false;
  EXPECT_EQ(attached({"break"}), QStringList{"EIO"});
  EXPECT_EQ(attached({"break-on"}), QStringList{"EIO"});
}

TEST(AttachRelay, APortWithoutLinesIsNotLookedAtAgain) {
  RelayOnPty rig;
  ASSERT_TRUE(rig.device.isValid());
  rig.open(kSettings);
  Relay &relay = rig.relay;
  // A listener starts the watch; a pseudo-terminal shows no lines to watch.
  QSignalSpy lines(&relay, &Relay::modemLinesChanged);
  ASSERT_TRUE(waitFor([&] { return !lines.isEmpty(); }));
  EXPECT_EQ(lines.last().at(0).toInt(), -1);
  EXPECT_TRUE(waitFor(
      [&] { return !relay.inspect([](RelayEngine *e) { return e->deviceLines()->watching(); }); }));
}

// A port's driver sends what was written before a break first; nothing the
// application wrote may go out into the break.
TEST_F(AttachFixture, ABreakWaitsForWhatWasWrittenBeforeIt) {
  constexpr qint64 kWritten = 300000;
  std::atomic<qint64> received{0};
  std::atomic<bool> stop{false};
  // A device that takes about 1 MB/s, so that some of it still waits when
  // the application asks for the break.
  std::thread reader([&] {
    char buffer[4096];
    while (!stop) {
      pollfd p{device->fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        const ssize_t n = ::read(device->fd(), buffer, sizeof buffer);
        received += n > 0 ? n : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
      }
    }
  });
  qint64 atBreak = -1;
  DeviceLines::Port port = standIn.port();
  port.setBreak = [&](bool on) {
    // The relay stands still here (no events run): only what it sent
    // before the break can still arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (on && received != kWritten && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (on)
      atBreak = received;
    return true;
  };
  engine.deviceLines()->setPort(port);
  const QStringList said = attached({"write:" + QString::number(kWritten), "break"});
  stop = true;
  reader.join();
  EXPECT_EQ(said, QStringList({"ok", "ok"}));
  EXPECT_EQ(atBreak, kWritten);
}
