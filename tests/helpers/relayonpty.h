#pragma once

#include "ptypair.h"
#include "relay.h"

#include <QString>
#include <QTemporaryDir>

// A relay that publishes its links in a temporary folder, and a fresh
// pseudo-terminal pair held by the test to serve as its device.
struct RelayOnPty {
  RelayOnPty() { relay.command(&RelayEngine::setLinkDirectory, dir.path() + "/"); }

  // Opens the device side on the pair; with `virtualPort`, the COM1 link first.
  void open(const QString &settings, bool virtualPort = false) {
    if (virtualPort)
      relay.command(&RelayEngine::INIT_SERIAL_DIRECT_VSP, "COM1", settings);
    relay.command(&RelayEngine::INIT_SERIAL_DIRECT, device.slavePath(), "COM1", settings);
  }

  QTemporaryDir dir;
  TestTty device = TestTty::createPair();
  Relay relay; // last, so it closes before the pair and the folder go
};
