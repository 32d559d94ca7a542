#include "comm.h"
#include "ptypair.h"
#include "randombytes.h"
#include "relayengine.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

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
  engine.INIT_SERIAL_DIRECT_VSP("COM1", kSettings);
  ASSERT_EQ(engine.state(Side::Virtual), PortState::open());
  engine.startPolling();
  app = std::make_unique<TestTty>(TestTty::openPath(dir.path() + "/COM1"));
  ASSERT_TRUE(app->isValid());
  quint32 seed = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.link);
    const QString link = dir.path() + "/" + c.link;
    plugIn(link);
    engine.INIT_SERIAL_DIRECT(link, "COM1", kSettings);
    ASSERT_EQ(engine.state(Side::Device), PortState::open());
    expectTraffic(randomBytes(4096, seed++));

    pullOut(link, *c.folderWithLink ? dir.path() + "/" + c.folderWithLink : QString());
    ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));
    EXPECT_TRUE(engine.state(Side::Device).reason.contains("hang-up"))
        << engine.state(Side::Device).reason.toStdString();
    EXPECT_FALSE(engine.COMM()->PortOpen());
    EXPECT_EQ(engine.awaitedDevice(), link);
    EXPECT_EQ(engine.state(Side::Virtual), PortState::open()) << "the application stays attached";
    // What the application sends meanwhile waits for the device.
    ASSERT_TRUE(app->writeAll("sent while away"));
    ASSERT_TRUE(waitFor([&] { return engine.COMM()->pendingOutput() == 15; }));

    plugIn(link); // a NEW pseudo-terminal behind the same path
    ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }));
    EXPECT_TRUE(engine.awaitedDevice().isEmpty());
    EXPECT_EQ(engine.COMM()->deviceInUse(), link);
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
  engine.INIT_SERIAL_DIRECT_VSP("COM1", kSettings);
  engine.startPolling();
  app = std::make_unique<TestTty>(TestTty::openPath(dir.path() + "/COM1"));
  ASSERT_TRUE(app->isValid());
  plugIn(link);
  engine.INIT_SERIAL_DIRECT(link, "COM1", kSettings);
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  pullOut(link, {});
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));

  const QByteArray before = randomBytes(3000, 7);
  const QByteArray between = randomBytes(5000, 8);
  ASSERT_TRUE(app->writeAll(before));
  ASSERT_TRUE(waitFor([&] { return engine.COMM()->pendingOutput() == before.size(); }));
  ASSERT_TRUE(QFile::link(notADevice, link));
  ASSERT_TRUE(waitFor([&] { return !engine.COMM()->lastError().isEmpty(); }));
  EXPECT_EQ(engine.COMM()->lastError(), "not a serial device");
  EXPECT_EQ(engine.awaitedDevice(), link) << "the wait goes on";
  EXPECT_EQ(engine.COMM()->pendingOutput(), before.size());
  ASSERT_TRUE(app->writeAll(between));
  ASSERT_TRUE(
      waitFor([&] { return engine.COMM()->pendingOutput() == before.size() + between.size(); }));

  ASSERT_TRUE(QFile::remove(link));
  plugIn(link);
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device) == PortState::open(); }));
  EXPECT_EQ(device->readExactly(before.size() + between.size(), 30000), before + between);
  expectTraffic(randomBytes(4096, 9));
}

TEST_F(DeviceReturnFixture, AnotherDeviceChosenMeanwhileEndsTheWait) {
  const QString link = dir.path() + "/dev0";
  plugIn(link);
  engine.INIT_SERIAL_DIRECT(link, "COM1", kSettings);
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  pullOut(link, {});
  ASSERT_TRUE(waitFor([&] { return engine.state(Side::Device).isError(); }));
  ASSERT_EQ(engine.awaitedDevice(), link);
  engine.send(Side::Device, "meant for the one away");
  // The same path asked for again while it is gone keeps the wait, and what waits for it.
  engine.INIT_SERIAL_DIRECT(link, "COM1", kSettings);
  EXPECT_EQ(engine.awaitedDevice(), link);
  EXPECT_EQ(engine.COMM()->pendingOutput(), 22);
  TestTty other = TestTty::createPair();
  engine.INIT_SERIAL_DIRECT(other.slavePath(), "COM1", kSettings);
  ASSERT_EQ(engine.state(Side::Device), PortState::open());
  EXPECT_TRUE(engine.awaitedDevice().isEmpty());
  // Another device never gets what was meant for the one that went away.
  EXPECT_EQ(engine.COMM()->pendingOutput(), 0);
  engine.send(Side::Device, "new");
  EXPECT_EQ(other.readExactly(3), "new");
  engine.startPolling();
  QSignalSpy states(&engine, &RelayEngine::stateChanged);
  plugIn(link);
  // Nothing reopens the old path: the side stays on the device chosen since.
  ASSERT_TRUE(other.writeAll("x"));
  ASSERT_TRUE(waitFor([&] { return engine.bytesRead(Side::Device) == 1; }));
  EXPECT_EQ(engine.COMM()->deviceInUse(), other.slavePath());
  EXPECT_EQ(states.count(), 0);
}

} // namespace
