#pragma once

#include "ptypair.h"
#include "relayengine.h"
#include "side.h"
#include "typedopen.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <memory>

inline const QString kSettings = "9600,N,8,1";

// A monitor relay between a test "device" (a pseudo-terminal pair whose slave
// the relay opens by path) and a test "application" (which opens the COM1
// link the relay publishes).
class RelayFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    engine.setLinkDirectory(dir.path() + "/");
    QObject::connect(&engine, &RelayEngine::chunkRelayed, &engine,
                     [this](Side side, const QByteArray &chunk) {
                       chunks.append({sideNumber(side), chunk});
                       engine.chunkDone(chunk.size());
                     });
    device = std::make_unique<TestTty>(TestTty::createPair());
    ASSERT_TRUE(device->isValid());
  }

  void openBoth() {
    engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
    engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(kSettings));
    ASSERT_EQ(engine.state(Side::Virtual), PortState::open());
    ASSERT_EQ(engine.state(Side::Device), PortState::open());
    app = std::make_unique<TestTty>(TestTty::openPath(linkPath()));
    ASSERT_TRUE(app->isValid());
  }

  QString linkPath() const { return dir.path() + "/COM1"; }

  // Waits until the serial component has read `count` bytes from the device.
  bool deviceWaiting(qint64 count) {
    return waitFor([&] { return engine.deviceSide()->bytesWaiting() == count; });
  }

  QTemporaryDir dir;
  // Outlives the engine, which hands on what it still holds as it closes.
  QList<QPair<int, QByteArray>> chunks;
  RelayEngine engine;
  std::unique_ptr<TestTty> device;
  std::unique_ptr<TestTty> app;
};
