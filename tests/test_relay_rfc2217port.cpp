/*
 * Tests for Rfc2217Port over a real loopback TCP connection, where the test plays the server byte
 * by byte, plus one RelayEngine test of a remote device. They check that data and line controls
 * given before the negotiation ends are held, then sent in order after the line settings once the
 * server agrees. They also check that a break is refused before then, that server data and modem
 * notices are separated, and that refusing COM-PORT or hanging up emits lost. The last test checks
 * that output waiting on the negotiation survives a close and reopen of the device. Expected bytes
 * come from Rfc2217Codec, so the tests follow its encoding.
 */
#include "deviceside.h"
#include "relayengine.h"
#include "rfc2217codec.h"
#include "rfc2217port.h"
#include "typedopen.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/ioctl.h>

namespace {

using C = Rfc2217Codec;

// Same as in the codec tests: each int is cut to a char, so 0xFF can be written as a number.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values)
    out.append(char(v));
  return out;
}

// The server end of the connection, played by the test byte by byte, so
// that what the port puts on the wire, and when, can be checked exactly.
class PortOnTheWire : public ::testing::Test {
protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port. Every test's port opens at 19200,E,7,2, so those
    // settings are the first bytes sent after the server agrees.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    port.open("127.0.0.1", server.serverPort(), *LineSettings::parse("19200,E,7,2"));
    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
    peer = server.nextPendingConnection();
  }

  // Reads exactly `count` bytes from the port.
  QByteArray expectBytes(qsizetype count) {
    // Each poll asks only for the bytes still missing, so anything beyond count stays in the
    // socket for the next call. On a timeout the result is short and the caller's comparison
    // fails.
    QByteArray got;
    waitFor([&] {
      got += peer->read(count - got.size());
      return got.size() >= count;
    });
    return got;
  }

  QTcpServer server;
  Rfc2217Port port;
  // Set in SetUp from nextPendingConnection; the socket is a child of server and goes with it.
  QTcpSocket *peer = nullptr;
};

TEST_F(PortOnTheWire, DataAndControlsWaitForTheNegotiationThenGoOutInOrder) {
  QSignalSpy ready(&port, &Rfc2217Port::ready);
  // DTR and data are given before the server has said anything, so both must be held.
  port.setDtr(true);
  port.write(bytes({'e', 0xFF}));
  const QByteArray opening = C().start();
  EXPECT_EQ(expectBytes(opening.size()), opening);
  EXPECT_FALSE(port.isReady());
  // pendingWrite counts data before escaping: 'e' and 0xFF make 2.
  EXPECT_EQ(port.pendingWrite(), 2);
  // The agreement, cut in the middle of a command.
  const QByteArray agreement = bytes(
      {C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac, C::kDo, C::kComPort});
  // The split falls after four bytes, inside the second command, so the port must join reads.
  peer->write(agreement.left(4));
  peer->flush();
  peer->write(agreement.mid(4));
  ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
  // Once ready, the order is line settings, the held DTR, a modem-state mask of 0xFF, and then the
  // data with its 0xFF doubled.
  const QByteArray expected =
      C::lineSettings(*LineSettings::parse("19200,E,7,2")) + C::control(C::kDtrOn) +
      C::command(C::SetModemStateMask, bytes({0xFF})) + bytes({'e', 0xFF, 0xFF});
  EXPECT_EQ(expectBytes(expected.size()), expected);
  port.setRts(false);
  // After ready, controls and reconfigure go straight out in call order.
  EXPECT_TRUE(port.reconfigure(*LineSettings::parse("9600,N,8,1")));
  const QByteArray later =
      C::control(C::kRtsOff) + C::lineSettings(*LineSettings::parse("9600,N,8,1"));
  EXPECT_EQ(expectBytes(later.size()), later);
  // RTS was turned off and DTR on; the result reflects this side's last settings, not anything
  // read from the server.
  EXPECT_EQ(port.controlLines(), TIOCM_DTR) << "as this side last set them";
}

TEST_F(PortOnTheWire, BreakGoesOutAsSetControlOnceTheServerIsReady) {
  // Unlike DTR, a break is refused before ready rather than held.
  EXPECT_FALSE(port.setBreak(true)) << "not before the server is ready";
  const QByteArray opening = C().start();
  EXPECT_EQ(expectBytes(opening.size()), opening);
  peer->write(bytes(
      {C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac, C::kDo, C::kComPort}));
  ASSERT_TRUE(waitFor([&] { return port.isReady(); }));
  // No DTR was set here, so after ready only the settings and the mask go out.
  const QByteArray afterReady = C::lineSettings(*LineSettings::parse("19200,E,7,2")) +
                                C::command(C::SetModemStateMask, bytes({0xFF}));
  EXPECT_EQ(expectBytes(afterReady.size()), afterReady);
  EXPECT_TRUE(port.setBreak(true));
  port.write("x");
  EXPECT_TRUE(port.setBreak(false));
  // Break on (5), the data byte and break off (6) go out in call order.
  const QByteArray expected =
      bytes({C::kIac, C::kSb, C::kComPort, C::SetControl, 5, C::kIac, C::kSe, 'x', C::kIac, C::kSb,
             C::kComPort, C::SetControl, 6, C::kIac, C::kSe});
  EXPECT_EQ(expectBytes(expected.size()), expected);
}

TEST_F(PortOnTheWire, ModemStateAndDataFromTheServerAreTakenApart) {
  QSignalSpy lines(&port, &Rfc2217Port::modemLinesChanged);
  QSignalSpy readable(&port, &Rfc2217Port::readyRead);
  // The write ends inside a modem notice, after IAC SB COM-PORT, so the port must deliver 'a' and
  // hold the rest.
  peer->write(bytes({C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac, C::kDo,
                     C::kComPort, 'a', C::kIac, C::kSb, C::kComPort}));
  peer->flush();
  ASSERT_TRUE(waitFor([&] { return port.isReady() && port.bytesWaiting() == 1; }));
  // The rest of the notice has state 0x90, then a doubled 0xFF and 'b'; 0x90 gives CD and CTS.
  peer->write(bytes({107, 0x90, C::kIac, C::kSe, 0xFF, 0xFF, 'b'}));
  ASSERT_TRUE(waitFor([&] { return lines.count() == 1 && port.bytesWaiting() == 3; }));
  EXPECT_EQ(lines[0][0].toInt(), TIOCM_CTS | TIOCM_CD);
  EXPECT_EQ(port.readAll(), bytes({'a', 0xFF, 'b'}));
  // Data arrived in two reads, so readyRead fires at least twice.
  EXPECT_GE(readable.count(), 2);
}

TEST_F(PortOnTheWire, ServerThatCannotSetTheLineOrGoesAwayIsALoss) {
  QSignalSpy lost(&port, &Rfc2217Port::lost);
  // The server agrees on binary but refuses COM-PORT, which ends the connection with lost and a
  // message naming RFC 2217.
  peer->write(bytes({C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac, C::kDont,
                     C::kComPort}));
  ASSERT_TRUE(waitFor([&] { return lost.count() == 1; }));
  EXPECT_TRUE(lost[0][0].toString().contains("RFC 2217"));
  EXPECT_FALSE(port.isOpen());

  // The same port object opens again after a loss.
  port.open("127.0.0.1", server.serverPort(), *LineSettings::parse("9600,N,8,1"));
  ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
  QTcpSocket *second = server.nextPendingConnection();
  second->write(bytes({C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac, C::kDo,
                       C::kComPort, 'l', 'a', 's', 't'}));
  second->flush();
  // The server sends data and then closes, so lost fires, yet the received bytes stay readable.
  second->close();
  ASSERT_TRUE(waitFor([&] { return lost.count() == 2; }));
  EXPECT_FALSE(lost[1][0].toString().isEmpty());
  // What the server sent before it went is still there to read.
  EXPECT_EQ(port.readAll(), "last");
}

// The device side closed and opened again (the application reopened the
// virtual port) while the server has not finished its negotiation: what was
// written meanwhile waits through the close and the new connection, and goes
// to the server once, first, when it is ready.
TEST(RemoteDeviceSide, WhatWaitsForTheNegotiationSurvivesACloseAndAReopen) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  RelayEngine engine;
  const QString address = "rfc2217://127.0.0.1:" + QString::number(server.serverPort());
  // This first connection is accepted but never answered, so its negotiation never ends.
  engine.INIT_SERIAL_DIRECT(deviceAt(address), lineOf("9600,N,8,1"));
  ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
  QTcpSocket *silent = server.nextPendingConnection();
  engine.send(Side::Device, "waits");
  // The five bytes of "waits" are held while the negotiation is open.
  EXPECT_EQ(engine.deviceSide()->pendingOutput(), 5);
  engine.closeDevice();
  EXPECT_EQ(engine.deviceSide()->pendingOutput(), 5) << "kept through the close";
  // Reopening makes a second connection; the silent one is left behind.
  engine.INIT_SERIAL_DIRECT(deviceAt(address), lineOf("9600,N,8,1"));
  ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
  QTcpSocket *answering = server.nextPendingConnection();
  answering->write(bytes(
      {C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac, C::kDo, C::kComPort}));
  QByteArray wire;
  // Reading stops when the wire ends with the data, which shows it came after the negotiation
  // output.
  ASSERT_TRUE(waitFor([&] {
    wire += answering->readAll();
    return wire.endsWith("waits");
  }));
  EXPECT_EQ(engine.state(Side::Device), PortState::open());
  // A count of one shows the held data was not sent twice across the reopen.
  EXPECT_EQ(wire.count("waits"), 1);
  EXPECT_EQ(engine.deviceSide()->pendingOutput(), 0);
  EXPECT_TRUE(silent->readAll().indexOf("waits") < 0) << "nothing went to the closed connection";
}

} // namespace
