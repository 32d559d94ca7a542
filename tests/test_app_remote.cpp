/*
 * Drives the windowed monitor with its device port typed as the address of a running ser2net that
 * fronts one end of a pseudo-terminal pair. Once the port opens, a change of baud and stop bits
 * made by the test application must show in the baud box and in the termios of the terminal behind
 * the server. 16 KiB must then cross intact each way. Killing the server must turn the device
 * label to ERROR, with a reason in its tooltip.
 */
#include "appfixture.h"
#include "ptypair.h"
#include "randombytes.h"
#include "ser2netserver.h"
#include "ttyspeed.h"
#include "userinput.h"
#include "windowpart.h"

#include <QLabel>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using RemoteTest = AppFixture;

// A device port served by a real ser2net, typed into the device box by the
// user: the application's settings reach the terminal behind the server, and
// a lost server shows on the device side's label with its reason.
TEST_F(RemoteTest, TypedRemoteAddressCarriesTrafficMirrorsSettingsAndShowsALoss) {
  if (!Ser2NetServer::available())
    GTEST_SKIP() << "ser2net is not installed";
  TestTty device = TestTty::createPair();
  Ser2NetServer server;
  ASSERT_TRUE(server.start(device.slavePath())) << server.output().toStdString();
  start();
  UserInput::typeOver(part<PortBox>(m, "INP_COMM"), server.url());
  ASSERT_EQ(part<PortBox>(m, "INP_COMM")->currentText(), server.url());
  ASSERT_TRUE(waitFor([&] { return part<QLabel>(m, "PORT_MSG", 0)->text() == "PORT OPEN"; }, 10000))
      << part<QLabel>(m, "PORT_MSG", 0)->toolTip().toStdString();
  openApplication();

  ASSERT_TRUE(app->setBaudAndStopBits(19200, true));
  ASSERT_TRUE(waitFor([&] { return part<QComboBox>(m, "AFF_BAUDS")->currentText() == "19200"; }));
  // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the terminal from
  // becoming the test's controlling one. This descriptor is only used to read the settings.
  const int slave = ::open(QFile::encodeName(device.slavePath()).constData(),
                           O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios tio{};
  EXPECT_TRUE(waitFor([&] {
    return TtySpeed::read(slave) == 19200 && ::tcgetattr(slave, &tio) == 0 &&
           (tio.c_cflag & CSTOPB);
  }));
  ::close(slave);
  EXPECT_EQ(part<QLabel>(m, "PORT_MSG", 0)->text(), "PORT OPEN");

  const QByteArray payload = randomBytes(16 * 1024, 17);
  ASSERT_TRUE(app->writeAll(payload));
  EXPECT_EQ(device.readExactly(payload.size()), payload);
  ASSERT_TRUE(device.writeAll(payload));
  EXPECT_EQ(app->readExactly(payload.size()), payload);

  server.kill();
  ASSERT_TRUE(waitFor([&] { return part<QLabel>(m, "PORT_MSG", 0)->text() == "ERROR"; }, 10000));
  // A tooltip longer than the bare prefix means a reason was appended after it.
  EXPECT_GT(part<QLabel>(m, "PORT_MSG", 0)->toolTip().size(),
            QString("Serial Port Status: ").size());
}

} // namespace
