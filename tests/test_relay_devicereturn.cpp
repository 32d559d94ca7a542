#include "deviceside.h"
#include "ptypair.h"
#include "randombytes.h"
#include "reconnectbackoff.h"
#include "relayengine.h"
#include "typedopen.h"
#include "virtualport.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString kSettings = "9600,N,8,1";

// The device is a link of the user's own (in a temporary folder, like a
// /dev/serial/by-id link) to a pseudo-terminal pair held by the test; the
// application holds the virtual port the relay publishes.
class DeviceReturnFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    engine.setLinkDirectory(dir.path() + "/");
    QObject::connect(&engine, &RelayEngine::chunkRelayed, &engine,
                     [this](Side, const QByteArray &chunk) { engine.chunkDone(chunk.size()); });
  }

  // Plugs a fresh pseudo-terminal in at `link`, making the folders on the way.
  void plugIn(const QString &link) {
    device = std::make_unique<TestTty>(TestTty::createPair());
    ASSERT_TRUE(device->isValid());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
    ASSERT_TRUE(QFile::link(device->slavePath(), link));
  }

  // The link goes and the pseudo-terminal hangs up, as a pulled adapter does.
  void pullOut(const QString &link, const QString &folderToRemove) {
    ASSERT_TRUE(QFile::remove(link));
    if (!folderToRemove.isEmpty()) {
      ASSERT_TRUE(QDir(folderToRemove).removeRecursively());
    }
    device->close();
  }

  void expectTraffic(const QByteArray &payload) {
    ASSERT_TRUE(app->writeAll(payload));
    EXPECT_EQ(device->readExactly(payload.size(), 30000), payload);
    ASSERT_TRUE(device->writeAll(payload));
    EXPECT_EQ(app->readExactly(payload.size(), 30000), payload);
  }

  // The virtual side open, polled, and held by the test application.
  void startWithApplication() {
    engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
    ASSERT_EQ(engine.state(Side::Virtual), PortState::open());
    engine.startPolling();
    app = std::make_unique<TestTty>(TestTty::openPath(dir.path() + "/COM1"));
    ASSERT_TRUE(app->isValid());
  }

  QTemporaryDir dir;
  RelayEngine engine;
  std::unique_ptr<TestTty> device;
  std::unique_ptr<TestTty> app;
};

TEST_F(DeviceReturnFixture, HangUpIsAnErrorAndTheReturningPathIsOpenedByItself) {
  struct Case {
    const char *link;           // below the temporary folder
    const char *folderWithLink; // goes with the device, as /dev/serial/by-id does; "" none
  };
  const Case cases[] = {{"dev0", ""}, {"serial/by-id/usb-adapter", "serial"}};
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Virtual), PortState::open());
  engine.startPolling();
  app = std::make_unique<TestTty>(TestTty::openPath(dir.path() + "/COM1"));
  ASSERT_TRUE(app->isValid());
  quint32 seed = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.link);
    const QString link = dir.path() + "/" + c.link;
    plugIn(link);
    engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf(kSettings));
    ASSERT_EQ(engine.state(Side::Device), PortState::open());
    expectTraffic(randomBytes(4096, seed++));

    pullOut(link, *c.folderWithLink ? dir.path() + "/" + c.folderWithLink : QString());
    ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));
    EXPECT_TRUE(engine.state(Side::Device).reason.contains("hang-up"))
        << engine.state(Side::Device).reason.toStdString();
    EXPECT_FALSE(engine.deviceSide()->isOpen());
    EXPECT_EQ(engine.awaitedDevice(), link);
    EXPECT_EQ(engine.state(Side::Virtual), PortState::open()) << "the application stays attached";
    // What the application sends meanwhile waits for the device.
    ASSERT_TRUE(app->writeAll("sent while away"));
    ASSERT_TRUE(waitFor([&] { return engine.deviceSide()->pendingOutput() == 15; }));

    plugIn(link); // a NEW pseudo-terminal behind the same path
    ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }));
    EXPECT_TRUE(engine.awaitedDevice().isEmpty());
    EXPECT_EQ(engine.deviceSide()->deviceInUse(), link);
    EXPECT_EQ(device->readExactly(15), "sent while away");
    expectTraffic(randomBytes(64 * 1024, seed++));
  }
}

// A returning device may first show a node that cannot be opened (root-only
// until udev fixes its mode, or not a serial device at all): the failed open
// must neither lose what waits for the device nor stop keeping what follows.
TEST_F(DeviceReturnFixture, AFailedReopenKeepsWhatWaitsForTheDevice) {
  const QString link = dir.path() + "/dev0";
  const QString notADevice = dir.path() + "/plain-file";
  QFile plain(notADevice);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
  engine.startPolling();
  app = std::make_unique<TestTty>(TestTty::openPath(dir.path() + "/COM1"));
  ASSERT_TRUE(app->isValid());
  plugIn(link);
  engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  pullOut(link, {});
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));

  const QByteArray before = randomBytes(3000, 7);
  const QByteArray between = randomBytes(5000, 8);
  ASSERT_TRUE(app->writeAll(before));
  ASSERT_TRUE(waitFor([&] { return engine.deviceSide()->pendingOutput() == before.size(); }));
  ASSERT_TRUE(QFile::link(notADevice, link));
  // The failed open shows its own reason, not the loss's any more.
  ASSERT_TRUE(waitFor([&] { return !engine.state(Side::Device).reason.contains("hang-up"); }));
  EXPECT_EQ(engine.state(Side::Device), PortState::error(link + ": not a serial device"));
  EXPECT_EQ(engine.awaitedDevice(), link) << "the wait goes on";
  EXPECT_EQ(engine.deviceSide()->pendingOutput(), before.size());
  ASSERT_TRUE(app->writeAll(between));
  ASSERT_TRUE(waitFor(
      [&] { return engine.deviceSide()->pendingOutput() == before.size() + between.size(); }));

  ASSERT_TRUE(QFile::remove(link));
  plugIn(link);
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }));
  EXPECT_EQ(device->readExactly(before.size() + between.size(), 30000), before + between);
  expectTraffic(randomBytes(4096, 9));
}

TEST_F(DeviceReturnFixture, AnotherDeviceChosenMeanwhileEndsTheWait) {
  const QString link = dir.path() + "/dev0";
  plugIn(link);
  engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  pullOut(link, {});
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));
  ASSERT_EQ(engine.awaitedDevice(), link);
  engine.send(Side::Device, "meant for the one away");
  // The same path asked for again while it is gone keeps the wait, and what waits for it.
  engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf(kSettings));
  EXPECT_EQ(engine.awaitedDevice(), link);
  EXPECT_EQ(engine.deviceSide()->pendingOutput(), 22);
  TestTty other = TestTty::createPair();
  engine.INIT_SERIAL_DIRECT(deviceAt(other.slavePath()), lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  EXPECT_TRUE(engine.awaitedDevice().isEmpty());
  // Another device never gets what was meant for the one that went away.
  EXPECT_EQ(engine.deviceSide()->pendingOutput(), 0);
  engine.send(Side::Device, "new");
  EXPECT_EQ(other.readExactly(3), "new");
  engine.startPolling();
  QSignalSpy states(&engine, &RelayEngine::stateChanged);
  plugIn(link);
  // Nothing reopens the old path: the side stays on the device chosen since.
  ASSERT_TRUE(other.writeAll("x"));
  ASSERT_TRUE(waitFor([&] { return engine.bytesRead(Side::Device) == 1; }));
  EXPECT_EQ(engine.deviceSide()->deviceInUse(), other.slavePath());
  EXPECT_EQ(states.count(), 0);
}

// A device that reads slowly lets the application's bytes queue up; the
// adapter is pulled (its writes fail before the hang-up is told) and comes
// back at the same path: the queue goes to it, in order.
TEST_F(DeviceReturnFixture, WhatQueuedForAVanishedDeviceGoesToItsReturn) {
  startWithApplication();
  const QString link = dir.path() + "/dev0";
  plugIn(link);
  engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  const QByteArray payload = randomBytes(1 << 20, 41);
  ASSERT_TRUE(app->writeAll(payload, 60000));
  ASSERT_TRUE(waitFor([&] { return engine.bytesRead(Side::Virtual) == payload.size(); }, 30000));
  const qint64 queued = engine.deviceSide()->pendingOutput();
  ASSERT_GT(queued, payload.size() / 2);

  pullOut(link, {});
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));
  EXPECT_EQ(engine.deviceSide()->pendingOutput(), queued);
  plugIn(link);
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }));
  const QByteArray got = device->readExactly(queued, 30000);
  EXPECT_EQ(got.size(), queued);
  EXPECT_TRUE(got == payload.right(queued)) << "a run ending where the application's writing ended";
  expectTraffic(randomBytes(4096, 42));
}

// A device can be lost while its node stays (a driver that hung the port
// up): no node comes back for inotify to tell, so the side tries again by itself.
TEST_F(DeviceReturnFixture, AHungUpDeviceWhoseNodeStaysIsOpenedAgain) {
  startWithApplication();
  device = std::make_unique<TestTty>(TestTty::createPair());
  engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  const int other =
      ::open(QFile::encodeName(device->slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::ioctl(other, TIOCVHANGUP), 0);
  ::close(other);
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));
  EXPECT_TRUE(QFile::exists(device->slavePath()));
  ASSERT_TRUE(app->writeAll("sent while hung up"));
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }, 10000));
  EXPECT_EQ(device->readExactly(18), "sent while hung up");
  expectTraffic(randomBytes(4096, 81));
}

// A device that came back and is lost again is tried again soon: the wait
// between attempts starts over instead of going on from where the earlier
// loss left it. The node stays throughout; while the test locks the
// pseudo-terminal, no open gets through, so the attempts fail.
TEST_F(DeviceReturnFixture, ADeviceLostAgainAfterItsReturnIsTriedAfterTheFirstWait) {
  startWithApplication();
  device = std::make_unique<TestTty>(TestTty::createPair());
  engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  const ReconnectBackoff *backoff = engine.deviceSide()->backoff();
  const auto hangUp = [&] {
    const int other =
        ::open(QFile::encodeName(device->slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ioctl(other, TIOCVHANGUP), 0);
    ::close(other);
    ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));
  };
  const auto lockOpens = [&](int locked) {
    return ::ioctl(device->fd(), TIOCSPTLCK, &locked) == 0;
  };
  hangUp();
  ASSERT_TRUE(lockOpens(1));
  // One attempt failed: the one now due comes after a longer wait.
  ASSERT_TRUE(
      waitFor([&] { return backoff->nextWaitMs() >= 4 * ReconnectBackoff::kFirstMs; }, 10000));
  ASSERT_TRUE(lockOpens(0));
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }, 10000));
  expectTraffic(randomBytes(4096, 82));

  hangUp();
  EXPECT_TRUE(backoff->isScheduled());
  // The attempt due now comes after the first wait; the next one after twice that.
  EXPECT_EQ(backoff->nextWaitMs(), 2 * ReconnectBackoff::kFirstMs);
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }, 10000));
  expectTraffic(randomBytes(4096, 83));
}

// Default.CFG may name an adapter that is plugged in only later.
TEST_F(DeviceReturnFixture, ADeviceAbsentAtTheStartIsOpenedWhenItAppears) {
  startWithApplication();
  const QString link = dir.path() + "/serial/by-id/usb-later";
  engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf(kSettings));
  EXPECT_EQ(engine.state(Side::Device), PortState::error(link + ": No such file or directory"));
  EXPECT_EQ(engine.awaitedDevice(), link);
  const QByteArray early = randomBytes(5000, 51);
  ASSERT_TRUE(app->writeAll(early));
  ASSERT_TRUE(waitFor([&] { return engine.deviceSide()->pendingOutput() == early.size(); }));

  plugIn(link);
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }));
  EXPECT_EQ(device->readExactly(early.size()), early);
  expectTraffic(randomBytes(4096, 52));
}

// Bytes queued for a device whose reopen failed stay its own: they go to it
// when it opens again, and never to another device chosen meanwhile.
TEST_F(DeviceReturnFixture, AFailedReopenKeepsTheQueueForItsOwnDevice) {
  const QString notADevice = dir.path() + "/plain-file";
  QFile plain(notADevice);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  for (const bool sameDeviceReturns : {true, false}) {
    SCOPED_TRACE(sameDeviceReturns ? "the same device returns" : "another device is chosen");
    const QString link = dir.path() + (sameDeviceReturns ? "/dev-a" : "/dev-b");
    plugIn(link);
    engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf(kSettings));
    ASSERT_EQ(engine.state(Side::Device), PortState::open());
    // The device reads nothing yet: most of this waits in the queue.
    const QByteArray bulk = randomBytes(256 * 1024, sameDeviceReturns ? 61 : 62);
    engine.send(Side::Device, bulk);
    const qint64 queued = engine.deviceSide()->pendingOutput();
    ASSERT_GT(queued, 0);
    // Its name now leads to something that does not open; a new rate reopens.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(notADevice, link));
    engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf("19200,N,8,1"));
    ASSERT_EQ(engine.state(Side::Device), PortState::error(link + ": not a serial device"));
    EXPECT_EQ(engine.deviceSide()->pendingOutput(), queued);
    if (sameDeviceReturns) {
      ASSERT_TRUE(QFile::remove(link));
      ASSERT_TRUE(QFile::link(device->slavePath(), link));
      ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }));
      EXPECT_TRUE(device->readExactly(bulk.size(), 30000) == bulk);
    } else {
      TestTty other = TestTty::createPair();
      engine.INIT_SERIAL_DIRECT(deviceAt(other.slavePath()), lineOf(kSettings));
      ASSERT_EQ(engine.state(Side::Device), PortState::open());
      EXPECT_EQ(engine.deviceSide()->pendingOutput(), 0);
      engine.send(Side::Device, "new");
      EXPECT_EQ(other.readExactly(3), "new");
      EXPECT_TRUE(waitFor([&] { return other.readAvailable().isEmpty(); }));
      EXPECT_TRUE(other.readAvailable().isEmpty());
    }
  }
}

// The user chooses a port that is refused while a lost device is waited
// for: the wait ends there, and what the application wrote for the lost
// device is dropped, as when another device opens. The application is let
// go at once, and what it writes while nothing is open goes nowhere; the
// old device, chosen again later, gets none of it.
TEST_F(DeviceReturnFixture, ARefusedChoiceEndsTheWaitAndDropsWhatWaited) {
  struct Case {
    const char *name;
    std::function<void(const QString &link)> refuse;
    QString reason;
  };
  const QString virtualLink = dir.path() + "/COM1";
  const Case cases[] = {
      {"the virtual side's own port",
       [&](const QString &) {
         engine.refuseDevice(deviceAt(virtualLink), "same port as the virtual side");
       },
       "same port as the virtual side"},
      {"the lost device with settings it cannot take",
       [&](const QString &link) {
         engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf("9600,X,8,1"));
       },
       "unsupported line settings \"9600,X,8,1\""},
  };
  startWithApplication();
  const QTimer *virtualPoll = engine.findChild<QTimer *>("TIM_VSPORT");
  ASSERT_NE(virtualPoll, nullptr);
  quint32 seed = 91;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString link = dir.path() + "/dev" + QString::number(seed);
    plugIn(link);
    engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf(kSettings));
    ASSERT_EQ(engine.state(Side::Device), PortState::open());
    pullOut(link, {});
    ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));
    // More than the relay keeps for a device away: the application is held
    // back, until the virtual side takes nothing more in and is not polled.
    const QByteArray flood = randomBytes(2 * RelayEngine::kMaxQueuedBytes, seed++);
    qsizetype sent = 0;
    const auto writeWhatFits = [&] {
      while (sent < flood.size()) {
        const ssize_t n = ::write(app->fd(), flood.constData() + sent,
                                  size_t(qMin<qsizetype>(16384, flood.size() - sent)));
        if (n <= 0)
          break;
        sent += n;
      }
    };
    const qint64 readBefore = engine.bytesRead(Side::Virtual);
    ASSERT_TRUE(waitFor(
        [&] {
          writeWhatFits();
          return engine.deviceSide()->pendingOutput() >= RelayEngine::kMaxQueuedBytes &&
                 engine.virtualPort()->bytesTaken() >= VirtualPort::kInputLimit &&
                 !virtualPoll->isActive();
        },
        30000));
    ASSERT_LT(sent, flood.size());

    c.refuse(link);
    EXPECT_EQ(engine.state(Side::Device), PortState::error(c.reason));
    EXPECT_EQ(engine.deviceSide()->pendingOutput(), 0);
    EXPECT_FALSE(engine.deviceSide()->isWaiting());
    EXPECT_TRUE(engine.awaitedDevice().isEmpty());
    // The application is let go without writing anything more.
    ASSERT_TRUE(
        waitFor([&] { return engine.bytesRead(Side::Virtual) - readBefore == sent; }, 10000))
        << "the application is still held back: " << engine.bytesRead(Side::Virtual) - readBefore
        << " of " << sent << " bytes read";
    // What it writes while the side is refused has no device to go to.
    ASSERT_TRUE(waitFor(
        [&] {
          writeWhatFits();
          return engine.bytesRead(Side::Virtual) - readBefore == flood.size();
        },
        30000));
    EXPECT_EQ(engine.deviceSide()->pendingOutput(), 0);

    plugIn(link);
    engine.INIT_SERIAL_DIRECT(deviceAt(link), lineOf(kSettings));
    ASSERT_EQ(engine.state(Side::Device), PortState::open());
    ASSERT_TRUE(app->writeAll("after"));
    EXPECT_EQ(device->readExactly(5), "after");
    EXPECT_TRUE(device->readAvailable().isEmpty());
  }
}

// Another process reading the same device (a modem prober, a forgotten cat)
// takes bytes the relay was told of; a read then finds nothing. The device
// is still there: the side stays open and carries on once it is alone again.
// A prober makes the port raw, so that a read finding nothing says EAGAIN;
// a plain reader leaves the port as the relay set it, where such a read
// returns 0, as the end of a hung-up device does.
class SecondReaderTest : public DeviceReturnFixture,
                         public ::testing::WithParamInterface<const char *> {};

TEST_P(SecondReaderTest, ASecondReaderOfTheDeviceDoesNotEndTheSide) {
  startWithApplication();
  device = std::make_unique<TestTty>(TestTty::createPair());
  engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  // Reads whatever it wins until stopped.
  const QString script = QString("import os, select, sys, tty\n"
                                 "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY)\n"
                                 "%1\n"
                                 "while True:\n"
                                 "    select.select([fd], [], [])\n"
                                 "    sys.stdout.buffer.write(os.read(fd, 65536))\n"
                                 "    sys.stdout.flush()\n")
                             .arg(GetParam());
  QProcess reader;
  reader.start("python3", {"-c", script, device->slavePath()});
  ASSERT_TRUE(reader.waitForStarted());
  QByteArray stolen;
  QByteArray relayed;
  const QByteArray piece = randomBytes(64, 71);
  // Both take turns at the device's bytes until each has had a good share.
  ASSERT_TRUE(waitFor(
      [&] {
        ::write(device->fd(), piece.constData(), size_t(piece.size()));
        stolen.append(reader.readAllStandardOutput());
        relayed.append(app->readAvailable());
        return (stolen.size() >= 64 * 1024 && relayed.size() >= 64 * 1024) ||
               engine.state(Side::Device).isError();
      },
      60000));
  reader.kill();
  ASSERT_TRUE(reader.waitForFinished());
  EXPECT_EQ(engine.state(Side::Device), PortState::open())
      << engine.state(Side::Device).reason.toStdString();
  const QByteArray marker = randomBytes(4096, 72);
  ASSERT_TRUE(device->writeAll(marker));
  EXPECT_TRUE(waitFor(
      [&] {
        relayed.append(app->readAvailable());
        return relayed.endsWith(marker);
      },
      2000));
  ASSERT_TRUE(app->writeAll("still answered"));
  EXPECT_EQ(device->readExactly(14), "still answered");
}

INSTANTIATE_TEST_SUITE_P(DeviceReturn, SecondReaderTest,
                         ::testing::Values("tty.setraw(fd)", "pass"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(info.index == 0 ? "Prober" : "PlainReader");
                         });

} // namespace
