// What the session gives the relay when it opens the sides: typed values,
// read and checked on the session's thread before a command leaves it.

#include "deviceside.h"
#include "portsettings.h"
#include "ptypair.h"
#include "relay.h"
#include "relayengine.h"
#include "session.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(PortSettings, TheRelayIsGivenTypedValuesThatKeepTheirText) {
  struct Case {
    const char *baud;
    const char *device;
    const char *virtualPort;
    bool lineValid;
    PortAddress::Kind kind;
    const char *path;
    int virtualNumber;
  };
  using K = PortAddress::Kind;
  const Case cases[] = {
      {"19200", "COM33", "COM3", true, K::Path, "/dev/ttyUSB0", 3},
      {"12345", "/dev/ttyACM0", "com07 ", true, K::Path, "/dev/ttyACM0", 7},
      {"96x", "rfc2217://127.0.0.1:2217", "COM", false, K::Remote, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.baud);
    PortSettings s;
    s.baud = c.baud;
    s.parity = "Even";
    s.device = c.device;
    s.virtualPort = c.virtualPort;
    const LineChoice line = s.lineChoice();
    EXPECT_EQ(line.text, QString(c.baud) + ",E,8,1") << "the text as typed goes along";
    EXPECT_EQ(line.settings.has_value(), c.lineValid);
    EXPECT_EQ(line.refusal().isEmpty(), c.lineValid);
    if (line.settings) {
      EXPECT_EQ(line.settings->baudRate, QString(c.baud).toInt());
    }
    EXPECT_EQ(s.deviceAddress().kind, c.kind);
    EXPECT_EQ(s.deviceAddress().text, c.device);
    EXPECT_EQ(s.deviceAddress().path, c.path);
    EXPECT_EQ(s.virtualNumber(), c.virtualNumber);
  }
}

// A session on a temporary folder whose device is a fresh pseudo-terminal pair.
class SideOpening : public ::testing::Test {
protected:
  void start(const QString &device, const QString &baud = "9600") {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(tty.isValid());
    PortSettings s;
    s.device = device;
    s.baud = baud;
    session.setDirectory(dir.path());
    session.setSettings(s);
    session.start();
    session.relay()->sync();
  }
  void reopenDevice(const QString &device) {
    PortSettings s = session.settings();
    s.device = device;
    session.setSettings(s);
    session.openDevice();
    session.relay()->sync();
  }
  PortState deviceState() const { return session.relay()->state(Side::Device); }
  bool deviceOpen() {
    return session.relay()->inspect([](RelayEngine *e) { return e->deviceSide()->isOpen(); });
  }
  QString link() const { return dir.path() + "/COM1"; }

  QTemporaryDir dir;
  TestTty tty = TestTty::createPair();
  Session session; // last, so it closes before the pair and the folder go
};

const PortState kRefused = PortState::error("same port as the virtual side");

TEST_F(SideOpening, ADeviceNamingTheVirtualPortIsRefusedFromTheStart) {
  // The virtual side opens first, yet has not said which slave it took
  // when the device's command is given: its link's place is enough.
  start(link());
  EXPECT_EQ(session.relay()->state(Side::Virtual), PortState::open());
  EXPECT_EQ(deviceState(), kRefused);
  EXPECT_FALSE(deviceOpen());
}

TEST_F(SideOpening, ADeviceNamingTheVirtualPortLaterLeavesTheDeviceAsItWas) {
  start(tty.slavePath());
  ASSERT_EQ(deviceState(), PortState::open());
  ASSERT_FALSE(session.relay()->virtualSlave().isEmpty());
  for (const QString &device :
       {QString("COM1"), QString("1"), link(), session.relay()->virtualSlave()}) {
    SCOPED_TRACE(device.toStdString());
    reopenDevice(tty.slavePath());
    ASSERT_EQ(deviceState(), PortState::open());
    reopenDevice(device);
    EXPECT_EQ(deviceState(), kRefused);
    EXPECT_TRUE(deviceOpen());
  }
}

TEST_F(SideOpening, SettingsNoSideTakesFailInTheWordsTheyWereTypedIn) {
  start(tty.slavePath(), "96x");
  EXPECT_EQ(deviceState(), PortState::error("unsupported line settings \"96x,N,8,1\""));
  EXPECT_FALSE(deviceOpen());
  EXPECT_EQ(session.settings().toFields().first(), "96x") << "kept as typed, to be saved so";
}

} // namespace
