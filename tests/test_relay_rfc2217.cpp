#include "deviceside.h"
#include "ptypair.h"
#include "randombytes.h"
#include "reconnectbackoff.h"
#include "relayengine.h"
#include "ser2netserver.h"
#include "ttyspeed.h"
#include "typedopen.h"
#include "virtualport.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The relay with its device side on a port that a real ser2net serves on
// 127.0.0.1, in front of a pseudo-terminal pair held by the test (the
// "device"); the test "application" opens the COM1 link the relay publishes.
// The application's open and close and its baud rate reopen the device side,
// as the monitor window has it do.
class RemoteFixture : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Ser2NetServer::available())
      GTEST_SKIP() << "ser2net is not installed";
    ASSERT_TRUE(dir.isValid());
    engine.setLinkDirectory(dir.path() + "/");
    QObject::connect(&engine, &RelayEngine::chunkRelayed, &engine,
                     [this](Side, const QByteArray &chunk) { engine.chunkDone(chunk.size()); });
    QObject::connect(&engine, &RelayEngine::applicationOpenClose, &engine,
                     [this](bool) { openDevice(); });
    QObject::connect(&engine, &RelayEngine::baudRateChanged, &engine, [this](int rate) {
      settings = QString::number(rate) + ",N,8,1";
      openDevice();
    });
    device = std::make_unique<TestTty>(TestTty::createPair());
    ASSERT_TRUE(device->isValid());
    ASSERT_TRUE(server.start(device->slavePath())) << server.output().toStdString();
  }

  void openDevice() { engine.INIT_SERIAL_DIRECT(deviceAt(server.url()), lineOf(settings)); }

  bool deviceOpen() {
    return waitFor([&] { return engine.state(Side::Device) == PortState::open(); }, 10000);
  }

  void openBoth() {
    engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(settings));
    ASSERT_EQ(engine.state(Side::Virtual), PortState::open());
    openDevice();
    engine.startPolling();
    ASSERT_TRUE(deviceOpen()) << engine.state(Side::Device).reason.toStdString();
    openApplication();
  }

  void openApplication() {
    app = std::make_unique<TestTty>(TestTty::openPath(dir.path() + "/COM1"));
    ASSERT_TRUE(app->isValid());
  }

  // Bytes each way, compared exactly.
  void expectTraffic(const QByteArray &payload) {
    ASSERT_TRUE(app->writeAll(payload));
    EXPECT_EQ(device->readExactly(payload.size(), 30000), payload);
    ASSERT_TRUE(device->writeAll(payload));
    EXPECT_EQ(app->readExactly(payload.size(), 30000), payload);
  }

  QTemporaryDir dir;
  RelayEngine engine;
  Ser2NetServer server;
  QString settings = "9600,N,8,1";
  std::unique_ptr<TestTty> device;
  std::unique_ptr<TestTty> app;
};

TEST_F(RemoteFixture, RandomBytesAndEscapedFFsCrossBothWaysIntact) {
  openBoth();
  EXPECT_TRUE(engine.deviceSide()->address().isRemote());
  const QByteArray payloads[] = {randomBytes(64 * 1024, 2217), QByteArray(4096, char(0xFF)),
                                 QByteArray("\xff\xfa\x2c\x07\xff\xf0\xff\xff\xfb\x00", 10)};
  for (const QByteArray &payload : payloads)
    expectTraffic(payload);
}

// Writes what the pseudo-terminal takes without waiting; answers whether it took everything.
bool writeSome(TestTty &tty, const QByteArray &data, qsizetype &sent, bool &refused) {
  while (sent < data.size()) {
    const ssize_t n = ::write(tty.fd(), data.constData() + sent,
                              size_t(qMin<qsizetype>(16384, data.size() - sent)));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      refused = true;
      return false;
    }
    sent += n;
  }
  return true;
}

// A side that does not read holds the other back through the server and the
// kernel: what waits inside the relay stays within its bounds, and every
// byte still arrives once the reader reads.
TEST_F(RemoteFixture, ReaderThatDoesNotReadHoldsTheWriterBackWithinBounds) {
  openBoth();
  // More than the kernel's socket and terminal buffers hold between the two.
  const QByteArray stream = randomBytes(12 << 20, 99);
  struct Way {
    TestTty *writer, *reader;
  };
  for (const Way &way : {Way{app.get(), device.get()}, Way{device.get(), app.get()}}) {
    const auto *socket = engine.deviceSide()->findChild<QTcpSocket *>();
    qsizetype sent = 0;
    qint64 mostQueued = 0, mostRead = 0;
    bool refused = false;
    // Until the writer is refused while the relay has stopped taking more.
    ASSERT_TRUE(waitFor(
        [&] {
          refused = false;
          writeSome(*way.writer, stream, sent, refused);
          mostQueued = qMax(mostQueued, engine.deviceSide()->pendingOutput());
          mostRead = qMax(mostRead, engine.deviceSide()->bytesWaiting());
          // Held: the relay stopped reading the writer's side with its
          // bound reached; from the server, exactly the read-ahead waits,
          // and Qt has read no more than that from the kernel either.
          const bool held =
              way.writer == app.get()
                  ? !engine.TIM_VSPORT()->isActive() &&
                        engine.deviceSide()->pendingOutput() >= RelayEngine::kMaxQueuedBytes
                  : !engine.TimerPOL()->isActive() &&
                        engine.virtualPort()->pendingWrite() >= RelayEngine::kMaxQueuedBytes &&
                        engine.deviceSide()->bytesWaiting() == DevicePort::kReadAhead && socket &&
                        socket->bytesAvailable() == DevicePort::kReadAhead;
          return refused && held;
        },
        60000))
        << sent;
    EXPECT_LT(sent, stream.size()) << "the writer was held back";
    // One chunk of 64 KiB past the bound at most, doubled if it were all 0xFF.
    EXPECT_LE(mostQueued, RelayEngine::kMaxQueuedBytes + 2 * DevicePort::kReadAhead);
    EXPECT_LE(mostRead, DevicePort::kReadAhead);
    QByteArray received;
    ASSERT_TRUE(waitFor(
        [&] {
          writeSome(*way.writer, stream, sent, refused);
          received.append(way.reader->readAvailable());
          return received.size() >= stream.size();
        },
        120000))
        << received.size();
    EXPECT_TRUE(received == stream);
  }
}

TEST_F(RemoteFixture, BaudRateSetByTheApplicationReachesThePortBehindTheServer) {
  openBoth();
  // The port behind ser2net, looked at from its own slave side.
  const int slave = ::open(QFile::encodeName(device->slavePath()).constData(),
                           O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  ASSERT_TRUE(waitFor([&] { return TtySpeed::read(slave) == 9600; }));
  for (int rate : {19200, 38400, 9600}) {
    ASSERT_TRUE(app->setBaudAndStopBits(rate, false));
    EXPECT_TRUE(waitFor([&] { return TtySpeed::read(slave) == rate; }, 10000)) << rate;
  }
  ::close(slave);
  expectTraffic("still connected");
}

TEST_F(RemoteFixture, LostConnectionIsAnErrorUntilTheServerIsBack) {
  QSignalSpy lines(engine.deviceSide(), &DeviceSide::modemLinesChanged);
  openBoth();
  // The server tells the device's lines: a pseudo-terminal has none raised.
  ASSERT_TRUE(waitFor([&] { return !lines.isEmpty(); }));
  EXPECT_EQ(lines.last()[0].toInt(), 0);
  // DTR and RTS are this side's own: shown as last set on the remote port.
  struct Step {
    bool dtr, rts;
    int shown;
  };
  for (const Step &s : {Step{true, false, TIOCM_DTR}, Step{false, true, TIOCM_RTS},
                        Step{true, true, TIOCM_DTR | TIOCM_RTS}, Step{false, false, 0}}) {
    engine.setDtr(s.dtr);
    engine.setRts(s.rts);
    EXPECT_EQ(engine.deviceSide()->modemLines(), s.shown) << s.dtr << s.rts;
  }
  // A break reaches the server too, and the connection carries on.
  EXPECT_TRUE(engine.deviceSide()->setBreak(true));
  EXPECT_TRUE(engine.deviceSide()->setBreak(false));
  expectTraffic("before");
  const quint16 port = server.port();
  server.kill();
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }, 10000));
  EXPECT_FALSE(engine.state(Side::Device).reason.isEmpty());
  EXPECT_EQ(engine.state(Side::Virtual), PortState::open()) << "the application stays attached";
  EXPECT_EQ(lines.last()[0].toInt(), -1) << "the lines are unknown once the server is gone";
  EXPECT_EQ(lines.count(), 2) << "told once each";
  // The application leaves; its close finds the server still gone.
  app.reset();
  ASSERT_TRUE(waitFor(
      [&] { return engine.state(Side::Virtual).kind == PortState::Kind::ClosedByApplication; }));
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }, 10000));
  EXPECT_TRUE(engine.state(Side::Device).reason.contains("refused"))
      << engine.state(Side::Device).reason.toStdString();
  ASSERT_TRUE(server.start(device->slavePath(), port)) << server.output().toStdString();
  openApplication();
  ASSERT_TRUE(deviceOpen()) << engine.state(Side::Device).reason.toStdString();
  expectTraffic(randomBytes(4096, 5));
}

// The server goes away while the application goes on writing, and comes back
// at the same address: the device side connects again by itself, without
// any open or close by the application, and what was written meanwhile (kept
// through every failed attempt) reaches the device first, in order.
TEST_F(RemoteFixture, ServerThatComesBackIsConnectedAgainAndGetsWhatWasWrittenFirst) {
  openBoth();
  expectTraffic("before");
  const quint16 port = server.port();
  QSignalSpy states(&engine, &RelayEngine::stateChanged);
  server.kill();
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }, 10000));
  const QByteArray meanwhile = randomBytes(200 * 1024, 31);
  ASSERT_TRUE(app->writeAll(meanwhile));
  ASSERT_TRUE(waitFor([&] { return engine.bytesRead(Side::Virtual) >= 6 + meanwhile.size(); }));
  // Two more attempts fail while the bytes wait: each hands them back.
  const auto failedAttempts = [&] {
    return std::count_if(states.begin(), states.end(), [](const QList<QVariant> &s) {
      return s[0].value<Side>() == Side::Device && s[1].value<PortState>().isError();
    });
  };
  const qsizetype before = failedAttempts();
  ASSERT_TRUE(waitFor([&] { return failedAttempts() >= before + 2; }, 10000));
  EXPECT_GE(engine.deviceSide()->pendingOutput(), meanwhile.size());
  ASSERT_TRUE(server.start(device->slavePath(), port)) << server.output().toStdString();
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }, 10000))
      << engine.state(Side::Device).reason.toStdString();
  ASSERT_TRUE(app->writeAll("after"));
  EXPECT_EQ(device->readExactly(meanwhile.size() + 5, 30000), meanwhile + "after");
  expectTraffic(randomBytes(4096, 6));
}

// The wait between attempts starts short and doubles up to its longest.
TEST(ReconnectBackoff, WaitDoublesUpToTheLongestAndStartsOverOnceConnected) {
  ReconnectBackoff backoff;
  QList<int> waits;
  for (int i = 0; i < 9; ++i) {
    waits.append(backoff.nextWaitMs());
    backoff.schedule();
  }
  EXPECT_EQ(waits, QList<int>({500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  EXPECT_TRUE(backoff.isScheduled());
  backoff.reset();
  EXPECT_FALSE(backoff.isScheduled());
  EXPECT_EQ(backoff.nextWaitMs(), ReconnectBackoff::kFirstMs);
  QSignalSpy due(&backoff, &ReconnectBackoff::due);
  backoff.schedule();
  EXPECT_TRUE(due.wait(5000));
}

} // namespace
