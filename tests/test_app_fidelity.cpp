// Nothing is lost when the device side reopens: what waits for the device,
// and what a device pause holds, both survive, whatever made it reopen.

#include "appfixture.h"
#include "clicklabel.h"
#include "randombytes.h"
#include "trafficview.h"
#include "windowpart.h"

#include <QTest>

namespace {

class FidelityTest : public AppFixture {
protected:
  void connectBoth() {
    start();
    connectDevice();
    openApplication();
  }

  qint64 readFrom(Side side) {
    return inEngine([side](RelayEngine *e) { return e->bytesRead(side); });
  }

  // Waits until the application has closed the port and the device side was
  // opened again because of it.
  void applicationCloses() {
    app.reset();
    ASSERT_TRUE(waitFor([&] { return shown(Side::Virtual).caption == "PORT CLOSE"; }));
    settle();
  }
};

TEST_F(FidelityTest, BytesOnTheirWayToASlowDeviceSurviveTheReopenThatTheApplicationCauses) {
  for (const bool byBaudRate : {false, true}) {
    SCOPED_TRACE(byBaudRate ? "the application sets a new baud rate"
                            : "the application closes the port");
    connectBoth();
    const QByteArray payload = randomBytes(200000, 21);
    // The device reads nothing yet: most of this waits inside the monitor.
    ASSERT_TRUE(app->writeAll(payload));
    ASSERT_TRUE(waitFor([&] { return readFrom(Side::Virtual) == payload.size(); }));
    if (byBaudRate) {
      ASSERT_TRUE(app->setBaudAndStopBits(19200, false));
      ASSERT_TRUE(
          waitFor([&] { return part<QComboBox>(m, "AFF_BAUDS")->currentText() == "19200"; }));
      settle();
    } else {
      applicationCloses();
    }
    ASSERT_EQ(shown(Side::Device).caption, "PORT OPEN");
    EXPECT_EQ(device->readExactly(payload.size(), 30000), payload);
    app.reset();
    top.reset();
  }
}

TEST_F(FidelityTest, BytesHeldByADevicePauseSurviveTheApplicationReopeningThePort) {
  connectBoth();
  QTest::mouseClick(part<ClickLabel>(m, "PIC_PAUSE", 0), Qt::LeftButton);
  // The relay thread takes the pause before the device sends: bytes that came
  // first would be forwarded, not held.
  settle();
  ASSERT_TRUE(device->writeAll("HELD2"));
  ASSERT_TRUE(waitFor([&] {
    return inEngine([](RelayEngine *e) { return e->deviceSide()->bytesWaiting(); }) == 5;
  }));
  applicationCloses();
  openApplication();
  EXPECT_EQ(app->readAvailable(), QByteArray());
  QTest::mouseClick(part<ClickLabel>(m, "PIC_PAUSE", 0), Qt::LeftButton);
  EXPECT_EQ(app->readExactly(5), QByteArray("HELD2"));
  ASSERT_TRUE(
      waitFor([&] { return part<TrafficView>(m, "ECRALL")->plainText().contains("HELD2"); }));
}

} // namespace
