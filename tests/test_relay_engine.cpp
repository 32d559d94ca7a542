#include "deviceside.h"
#include "linediscipline.h"
#include "ptypair.h"
#include "pythontermios.h"
#include "randombytes.h"
#include "relayengine.h"
#include "relayfixture.h"
#include "ttyspeed.h"
#include "typedopen.h"
#include "virtualport.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray allByteValues() {
  QByteArray bytes;
  for (int b = 0; b < 256; ++b)
    bytes.append(char(b));
  return bytes;
}

TEST_F(RelayFixture, EveryByteValueAndAMebibyteCrossBothWaysUnchanged) {
  openBoth();
  engine.startPolling();
  for (const QByteArray &payload : {allByteValues(), randomBytes(1 << 20, 7)}) {
    ASSERT_TRUE(app->writeAll(payload));
    EXPECT_EQ(device->readExactly(payload.size(), 30000), payload);
    ASSERT_TRUE(device->writeAll(payload));
    EXPECT_EQ(app->readExactly(payload.size(), 30000), payload);
  }
}

// What the application writes goes on to the device a read at a time, as
// the kernel hands it over, so the device is not kept waiting while the rest
// is still read; the windows get what one look at the port took as one chunk.
TEST_F(RelayFixture, ApplicationBytesGoOnReadByReadAndAreShownOneChunkPerLook) {
  openBoth();
  engine.startPolling();
  // A tick of the virtual poll reads outside any look: the first ticks are
  // let run out, so that every chunk here comes from a look.
  ASSERT_TRUE(waitFor([&] { return !engine.TIM_VSPORT()->isActive(); }));
  int looks = 0;
  qsizetype largestRead = 0;
  QObject::connect(engine.virtualPort(), &VirtualPort::readyRead, &engine,
                   [&] { largestRead = qMax(largestRead, engine.virtualPort()->bytesTaken()); });
  QObject::connect(engine.virtualPort(), &VirtualPort::lookDone, &engine, [&] { ++looks; });
  const QByteArray payload = randomBytes(48 * 1024, 11);
  ASSERT_TRUE(app->writeAll(payload));
  EXPECT_EQ(device->readExactly(payload.size(), 30000), payload);
  ASSERT_TRUE(waitFor([&] { return engine.bytesRead(Side::Virtual) == payload.size(); }));
  QByteArray shown;
  for (const auto &[side, chunk] : chunks)
    shown += side == 1 ? chunk : QByteArray();
  EXPECT_EQ(shown, payload);
  EXPECT_LE(chunks.size(), looks) << "one chunk for the windows per look, not per read";
  EXPECT_LE(largestRead, 16 * 1024) << "each read is offered on its own";
}

// Writes everything from another thread, as an application that never
// pauses would, waiting only for the pseudo-terminal to take more.
bool writeWithoutEvents(int fd, const QByteArray &data) {
  for (qsizetype at = 0; at < data.size();) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 30000) <= 0)
      return false;
    const ssize_t n = ::write(fd, data.constData() + at, size_t(data.size() - at));
    if (n < 0 && errno != EINTR && errno != EAGAIN)
      return false;
    at += qMax<ssize_t>(n, 0);
  }
  return true;
}

// An application that keeps the pseudo-terminal full never makes one
// endless look: the windows get its bytes in chunks no larger than the
// port's input bound, and every byte arrives at both ends in order.
TEST_F(RelayFixture, AnApplicationThatNeverPausesIsShownInBoundedChunks) {
  openBoth();
  engine.startPolling();
  const QByteArray payload = randomBytes(4 << 20, 13);
  bool written = false;
  std::thread writer([&] { written = writeWithoutEvents(app->fd(), payload); });
  const QByteArray arrived = device->readExactly(payload.size(), 60000);
  writer.join();
  ASSERT_TRUE(written);
  EXPECT_EQ(arrived, payload);
  ASSERT_TRUE(waitFor([&] { return engine.bytesRead(Side::Virtual) == payload.size(); }));
  QByteArray shown;
  qsizetype largest = 0;
  for (const auto &[side, chunk] : chunks) {
    if (side == 1) {
      shown += chunk;
      largest = qMax(largest, chunk.size());
    }
  }
  EXPECT_EQ(shown, payload);
  EXPECT_LE(largest, VirtualPort::kInputLimit);
}

TEST_F(RelayFixture, BurstIsTakenOnTheTickAfterTheCountStopsGrowing) {
  openBoth();
  ASSERT_TRUE(device->writeAll("0123456789"));
  ASSERT_TRUE(deviceWaiting(10));
  engine.devicePoll();
  EXPECT_TRUE(chunks.isEmpty());
  EXPECT_EQ(engine.LAST_IN_COUNT(), 10);
  engine.devicePoll();
  ASSERT_EQ(chunks.size(), 1);
  EXPECT_EQ(chunks[0], qMakePair(0, QByteArray("0123456789")));
  EXPECT_EQ(app->readExactly(10), "0123456789");
}

// The application gets each part of a burst at the tick that finds it, so an
// answer inside a long stream is not held back; the windows get the burst
// whole once it is over.
TEST_F(RelayFixture, GrowingBurstGoesOnAtOnceAndIsShownWholeWhenStable) {
  openBoth();
  ASSERT_TRUE(device->writeAll("abc"));
  ASSERT_TRUE(deviceWaiting(3));
  engine.devicePoll();
  EXPECT_EQ(app->readExactly(3), "abc");
  ASSERT_TRUE(device->writeAll("defgh"));
  ASSERT_TRUE(deviceWaiting(5));
  engine.devicePoll();
  EXPECT_EQ(app->readExactly(5), "defgh");
  EXPECT_TRUE(chunks.isEmpty());
  engine.devicePoll();
  ASSERT_EQ(chunks.size(), 1);
  EXPECT_EQ(chunks[0].second, "abcdefgh");
}

TEST_F(RelayFixture, SameLengthBurstIsTakenAtFirstSight) {
  openBoth();
  ASSERT_TRUE(device->writeAll("12345"));
  ASSERT_TRUE(deviceWaiting(5));
  engine.devicePoll();
  engine.devicePoll();
  ASSERT_TRUE(device->writeAll("67890"));
  ASSERT_TRUE(deviceWaiting(5));
  engine.devicePoll();
  ASSERT_EQ(chunks.size(), 2);
  EXPECT_EQ(chunks[1].second, "67890");
}

TEST_F(RelayFixture, ReopeningTheDeviceSideHandsOnWhatWaitsFirst) {
  openBoth();
  ASSERT_TRUE(device->writeAll("waiting"));
  ASSERT_TRUE(deviceWaiting(7));
  engine.devicePoll(); // a burst is being collected
  ASSERT_TRUE(chunks.isEmpty());
  engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(kSettings));
  ASSERT_EQ(chunks.size(), 1);
  EXPECT_EQ(chunks[0], qMakePair(0, QByteArray("waiting")));
  EXPECT_EQ(app->readExactly(7), "waiting");
  EXPECT_EQ(engine.state(Side::Device), PortState::open());
  // A paused device side keeps its bytes to itself, even across a reopen,
  // and hands them on, before anything newer, once the pause ends: what was
  // read before the pause is held, what came during it is not read at all.
  ASSERT_TRUE(device->writeAll("read "));
  ASSERT_TRUE(deviceWaiting(5));
  engine.setPaused(Side::Device, true);
  ASSERT_TRUE(device->writeAll("unread"));
  for (int reopen = 0; reopen < 2; ++reopen)
    engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(kSettings));
  EXPECT_EQ(chunks.size(), 1);
  EXPECT_EQ(engine.heldBytes(), 5);
  EXPECT_EQ(engine.deviceSide()->bytesWaiting(), 6) << "what came during the pause waits unread";
  engine.setPaused(Side::Device, false);
  engine.devicePoll();
  ASSERT_EQ(chunks.size(), 2);
  EXPECT_EQ(chunks[1], qMakePair(0, QByteArray("read ")));
  ASSERT_TRUE(deviceWaiting(6));
  engine.devicePoll();
  engine.devicePoll();
  ASSERT_EQ(chunks.size(), 3);
  EXPECT_EQ(chunks[2], qMakePair(0, QByteArray("unread")));
  EXPECT_EQ(app->readExactly(11), "read unread");
}

// Bytes the kernel holds for the device port but Qt Serial Port has not read
// yet (the event loop has not run since they came) are handed on by a close
// too: all of them, also past what one read of the line discipline brings.
TEST_F(RelayFixture, ClosingTheDeviceSideCollectsWhatTheDriverStillHolds) {
  openBoth();
  const QByteArray cases[] = {"pending", randomBytes(10000, 23)};
  for (const QByteArray &pending : cases) {
    SCOPED_TRACE(pending.size());
    engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(kSettings));
    ASSERT_EQ(engine.state(Side::Device), PortState::open());
    chunks.clear();
    const int handle = int(engine.deviceSide()->findChild<QSerialPort *>()->handle());
    // At once, so that nothing is read before the close.
    ASSERT_EQ(::write(device->fd(), pending.constData(), size_t(pending.size())), pending.size());
    const int firstRead = int(qMin<qsizetype>(pending.size(), kLineDisciplineFull));
    QElapsedTimer clock;
    clock.start();
    int held = 0;
    while (held < firstRead && clock.elapsed() < 5000) {
      if (::ioctl(handle, FIONREAD, &held) != 0)
        held = 0;
    }
    ASSERT_GE(held, firstRead);
    engine.closeDevice();
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0].first, 0);
    EXPECT_EQ(chunks[0].second.size(), pending.size());
    EXPECT_TRUE(chunks[0].second == pending);
    EXPECT_TRUE(app->readExactly(pending.size()) == pending);
  }
}

TEST_F(RelayFixture, EndlessDeviceStreamFlowsWithBoundedDelayAndNothingLost) {
  openBoth();
  engine.startPolling();
  const QByteArray stream = randomBytes(3 << 20, 11);
  QByteArray received;
  qsizetype sent = 0;
  bool arrivedWhileStreaming = false;
  // The device never pauses: each turn writes what the pty takes, then lets
  // the monitor run, so the waiting count keeps growing between ticks.
  ASSERT_TRUE(waitFor(
      [&] {
        if (sent < stream.size()) {
          const ssize_t n = ::write(device->fd(), stream.constData() + sent,
                                    size_t(qMin<qsizetype>(4096, stream.size() - sent)));
          sent += qMax<ssize_t>(n, 0);
        }
        received.append(app->readAvailable());
        if (sent < stream.size() && !received.isEmpty())
          arrivedWhileStreaming = true;
        return received.size() >= stream.size();
      },
      60000));
  EXPECT_TRUE(arrivedWhileStreaming);
  EXPECT_EQ(received, stream);
}

// Reads `size` bytes from another thread, as an application that reads as
// fast as it can would, counting them in `count` as they come.
QByteArray readWithoutEvents(int fd, qsizetype size, std::atomic<qsizetype> &count) {
  QByteArray data(size, Qt::Uninitialized);
  for (qsizetype at = 0; at < size;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0)
      return data.left(at);
    const ssize_t n = ::read(fd, data.data() + at, size_t(size - at));
    if (n < 0 && errno != EINTR && errno != EAGAIN)
      return data.left(at);
    at += qMax<ssize_t>(n, 0);
    count = at;
  }
  return data;
}

// A device that never pauses leaves the relay its turns for the other way:
// what the application writes meanwhile reaches the device while the stream
// still runs, and the stream arrives whole.
TEST_F(RelayFixture, ADeviceThatNeverPausesLeavesTheApplicationItsTurn) {
  openBoth();
  engine.startPolling();
  const QByteArray stream = randomBytes(64 << 20, 13);
  std::atomic<bool> streaming{true};
  std::atomic<qsizetype> count{0};
  bool written = false;
  QByteArray received;
  std::thread writer([&] {
    written = writeWithoutEvents(device->fd(), stream);
    streaming = false;
  });
  std::thread reader([&] { received = readWithoutEvents(app->fd(), stream.size(), count); });
  ASSERT_TRUE(waitFor([&] { return count > (1 << 20); }, 30000));
  ASSERT_TRUE(app->writeAll("ping"));
  QByteArray atDevice;
  bool whileStreaming = false;
  EXPECT_TRUE(waitFor(
      [&] {
        atDevice.append(device->readAvailable());
        whileStreaming = streaming;
        return atDevice.contains("ping") || count == stream.size();
      },
      60000));
  EXPECT_TRUE(atDevice.contains("ping"));
  EXPECT_TRUE(whileStreaming) << "the application's bytes waited for the device to pause";
  ASSERT_TRUE(waitFor([&] { return !streaming && count == stream.size(); }, 60000));
  writer.join();
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(received == stream);
}

// Qt Serial Port sets CMSPAR for mark and space but never clears it again,
// and on a pseudo-terminal the C library reports a parity the kernel ignores
// as refused.
TEST_F(RelayFixture, StickParityEndsWithTheNextParity) {
  struct Case {
    tcflag_t leftByAnother; // stick parity another program left on the device
    const char *first;      // settings of an open before; none if null
    const char *then;
    bool odd;
  };
  const Case cases[] = {{0, "9600,M,8,1", "9600,O,8,1", true},
                        {0, "9600,S,8,1", "9600,E,8,1", false},
                        {PARENB | PARODD | CMSPAR, nullptr, "9600,O,8,1", true}};
  const int slave =
      ::open(QFile::encodeName(device->slavePath()).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.then);
    engine.closeDevice();
    termios tio{};
    ASSERT_EQ(::tcgetattr(slave, &tio), 0);
    tio.c_cflag |= c.leftByAnother;
    ::tcsetattr(slave, TCSANOW, &tio);
    if (c.first) {
      engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(c.first));
      ASSERT_EQ(engine.state(Side::Device), PortState::open());
    }
    engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(c.then));
    EXPECT_EQ(engine.state(Side::Device).reason, "");
    EXPECT_EQ(engine.state(Side::Device), PortState::open());
    // Looked at while the side is open.
    ASSERT_EQ(::tcgetattr(slave, &tio), 0);
    EXPECT_FALSE(tio.c_cflag & CMSPAR);
    EXPECT_EQ(bool(tio.c_cflag & PARODD), c.odd);
  }
  ::close(slave);
}

// The device keeps sending while its side is paused and the application
// changes the rate again and again: everything arrives, once, in order.
TEST_F(RelayFixture, APausedDeviceSideLosesNothingAcrossReopens) {
  openBoth();
  engine.startPolling();
  const QByteArray stream = randomBytes(4 << 20, 21);
  qsizetype sent = 0;
  const auto sendWhatFits = [&] {
    while (sent < stream.size()) {
      const ssize_t n = ::write(device->fd(), stream.constData() + sent,
                                size_t(qMin<qsizetype>(16384, stream.size() - sent)));
      if (n <= 0)
        break;
      sent += n;
    }
  };
  QByteArray received;
  ASSERT_TRUE(device->writeAll(stream.left(1000)));
  sent = 1000;
  ASSERT_TRUE(waitFor([&] {
    received.append(app->readAvailable());
    return received.size() == 1000;
  }));
  engine.setPaused(Side::Device, true);
  for (int reopen = 0; reopen < 20; ++reopen) {
    sendWhatFits();
    // Each turn the device has filled what the kernel takes.
    QCoreApplication::processEvents();
    sendWhatFits();
    engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()),
                              lineOf(QString::number(reopen % 2 ? 9600 : 19200) + ",N,8,1"));
    ASSERT_EQ(engine.state(Side::Device), PortState::open());
    received.append(app->readAvailable());
  }
  EXPECT_LE(engine.heldBytes(), DevicePort::kReadAhead);
  engine.setPaused(Side::Device, false);
  ASSERT_TRUE(waitFor(
      [&] {
        sendWhatFits();
        received.append(app->readAvailable());
        return received.size() >= stream.size();
      },
      60000));
  EXPECT_EQ(received.size(), stream.size());
  EXPECT_TRUE(received == stream);
}

TEST_F(RelayFixture, ApplicationOpenCloseAndSettingsRaiseEvents) {
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
  QSignalSpy openClose(&engine, &RelayEngine::applicationOpenClose);
  QSignalSpy baud(&engine, &RelayEngine::baudRateChanged);
  QSignalSpy line(&engine, &RelayEngine::lineSettingsChanged);
  app = std::make_unique<TestTty>(TestTty::openPath(linkPath()));
  ASSERT_TRUE(waitFor([&] { return openClose.count() == 1; }));
  EXPECT_TRUE(openClose[0][0].toBool());
  EXPECT_EQ(engine.state(Side::Virtual), PortState::open());
  ASSERT_TRUE(app->setBaudAndStopBits(19200, true));
  ASSERT_TRUE(waitFor([&] { return baud.count() == 1 && line.count() == 1; }));
  EXPECT_EQ(baud[0][0].toInt(), 19200);
  EXPECT_EQ(line[0][0].toInt(), 2);
  // Parity and data bits cannot be seen on a pseudo-terminal.
  EXPECT_EQ(line[0][2].toInt(), -1);
  app.reset();
  ASSERT_TRUE(waitFor([&] { return openClose.count() == 2; }));
  EXPECT_FALSE(openClose[1][0].toBool());
  EXPECT_EQ(engine.state(Side::Virtual).kind, PortState::Kind::ClosedByApplication);
}

TEST_F(RelayFixture, HangUpIsNoBaudRate) {
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
  QSignalSpy baud(&engine, &RelayEngine::baudRateChanged);
  QSignalSpy line(&engine, &RelayEngine::lineSettingsChanged);
  ASSERT_TRUE(PythonTermios::apply(linkPath(), "B19200"));
  ASSERT_TRUE(waitFor([&] { return baud.count() == 1; }));
  EXPECT_EQ(baud[0][0].toInt(), 19200);
  // A quitting program drops the lines with B0; the stop bits it sets with it
  // show when the program has looked.
  ASSERT_TRUE(PythonTermios::apply(linkPath(), "B0", {"CSTOPB"}));
  ASSERT_TRUE(waitFor([&] { return line.count() == 1; }));
  EXPECT_EQ(line[0][0].toInt(), 2);
  EXPECT_EQ(baud.count(), 1);
}

TEST_F(RelayFixture, VisibleParityIsReportedAsItChanges) {
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
  QSignalSpy line(&engine, &RelayEngine::lineSettingsChanged);
  // The kernel clears PARENB on a pseudo-terminal; PARODD and CMSPAR stay.
  struct Step {
    QStringList set, clear;
    int parity;
  };
  const Step steps[] = {{{"PARENB", "PARODD"}, {}, 1}, {{"PARENB", "CMSPAR"}, {}, 3},
                        {{"PARENB"}, {"PARODD"}, 4},   {{}, {"PARENB", "CMSPAR"}, 0},
                        {{"PARENB", "PARODD"}, {}, 1}, {{}, {"PARENB", "PARODD"}, 0}};
  for (const Step &step : steps) {
    const qsizetype before = line.count();
    ASSERT_TRUE(PythonTermios::apply(linkPath(), {}, step.set, step.clear));
    ASSERT_TRUE(waitFor([&] { return line.count() == before + 1; })) << step.parity;
    EXPECT_EQ(line.last()[1].toInt(), step.parity);
    EXPECT_EQ(line.last()[0].toInt(), -1) << "the stop bits did not change";
  }
}

TEST_F(RelayFixture, StandardRatesAreReadableByClassicProgramsOthersStillExact) {
  struct Case {
    int rate;
    const char *classic; // what cfgetospeed gives, by name; BOTHER has none
  };
  const Case cases[] = {
      {9600, "B9600"}, {50, "B50"}, {4000000, "B4000000"}, {12345, "4096"}, {250000, "4096"}};
  for (const Case &c : cases) {
    engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(QString::number(c.rate) + ",N,8,1"));
    ASSERT_EQ(engine.state(Side::Virtual), PortState::open()) << c.rate;
    EXPECT_EQ(PythonTermios::apply(linkPath()), QString(c.classic)) << c.rate;
    TestTty reader = TestTty::openPath(linkPath());
    ASSERT_TRUE(reader.isValid());
    EXPECT_EQ(TtySpeed::read(reader.fd()), c.rate);
  }
}

TEST_F(RelayFixture, PollsIdleWhileNothingWaits) {
  openBoth();
  engine.startPolling();
  ASSERT_TRUE(
      waitFor([&] { return !engine.TimerPOL()->isActive() && !engine.TIM_VSPORT()->isActive(); }));
  ASSERT_TRUE(app->writeAll("x"));
  EXPECT_EQ(device->readExactly(1), "x");
  ASSERT_TRUE(waitFor([&] { return !engine.TIM_VSPORT()->isActive(); }));
}

} // namespace
