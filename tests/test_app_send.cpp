#include "appfixture.h"
#include "ptypair.h"
#include "relayengine.h"
#include "trafficview.h"
#include "windowpart.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

struct Case {
  QString text;
  QByteArray sent;
};

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (const int v : values)
    out.append(char(v));
  return out;
}

// What the decimal preset shows for some bytes: every byte as "[n]".
QString decimal(const QByteArray &sent) {
  QString shown;
  for (const char c : sent)
    shown += QString("[%1]").arg(int(quint8(c)));
  return shown;
}

class SendFixture : public AppFixture {
protected:
  // The device side becomes a pseudo-terminal pair held by the test, and a
  // test application opens the virtual port. The decimal preset makes the
  // view show every byte unambiguously.
  void connectBoth() {
    start();
    part<QPushButton>(top.get(), "MODE_DEC")->click();
    connectDevice();
    openApplication();
  }

  void startCapture(const QString &name) {
    part<QLineEdit>(m, "CAPTURE")->setText(name);
    part<QPushButton>(m, "BOUT_CAPTURE")->click();
    ASSERT_EQ(messages.size(), 1);
  }

  void send(int side, const QString &text) {
    part<QLineEdit>(m, "TXT_SEND")->setText(text);
    part<QPushButton>(m, "SEND", side)->click();
  }
};

TEST_F(SendFixture, ComposedBytesReachEachSideAndAreShownAndCapturedButNotRelayed) {
  const std::vector<Case> cases = {
      // the three escape forms, suffix letter in either case
      {"^13^", "\r"},
      {"^0Dh^", "\r"},
      {"^0DH^", "\r"},
      {"^1101b^", "\r"},
      {"^1101B^", "\r"},
      // text around escapes, including one last letter
      {"AT^13^", "AT\r"},
      {"^13^x", "\rx"},
      {"^13^^10^", "\r\n"},
      // tokens that read as 0
      {"^^", bytes({0})},
      {"^word^", bytes({0})},
      {"^0dh^", bytes({0})},
      // the caret itself, and unmatched carets
      {"^94^", "^"},
      {"A^B", "A^B"},
      {"^", "^"},
      // out-of-range values vanish; alone they are sent literally
      {"X^300^", "X"},
      {"^300^", "^300^"},
      {"^255^", "\xff"},
      // comments
      {"ATZ[[*a comment*]]^13^", "ATZ\r"},
      {"[[*only a comment*]]", "[[*only a comment*]]"},
      {"A[[*]]B", "AB"},
      // a single letter, and characters that become single code-page bytes
      {"q", "q"},
      {QString::fromUtf16(u"\u00e9\u20ac^13^"), "\xe9\x80\r"},
  };
  connectBoth();
  startCapture("SEND");
  QList<QByteArray> expectedLines;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const QString shown = decimal(c.sent);
    part<TrafficView>(m, "ECRALL")->clearView();
    send(0, c.text);
    EXPECT_EQ(device->readExactly(c.sent.size()), c.sent);
    EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), shown);
    part<TrafficView>(m, "ECRALL")->clearView();
    send(1, c.text);
    EXPECT_EQ(app->readExactly(c.sent.size()), c.sent);
    EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), shown);
    EXPECT_EQ(part<QLineEdit>(m, "TXT_SEND")->text(), c.text);
    expectedLines << "RX:" + shown.toLatin1() << "TX:" + shown.toLatin1();
  }
  // Had anything sent been relayed to the other side (or sent twice), it
  // would arrive before these bytes.
  ASSERT_TRUE(device->writeAll("Z"));
  EXPECT_EQ(app->readExactly(1), QByteArray("Z"));
  ASSERT_TRUE(app->writeAll("Y"));
  EXPECT_EQ(device->readExactly(1), QByteArray("Y"));
  expectedLines << "RX:[90]"
                << "TX:[89]";
  ASSERT_TRUE(waitFor([&] { return captureTrafficLines("SEND").size() == expectedLines.size(); }));
  EXPECT_EQ(captureTrafficLines("SEND"), expectedLines);
}

TEST_F(SendFixture, EmptyTextAndRedSidesSendNothing) {
  connectBoth();
  startCapture("QUIET");
  send(0, "");
  send(1, "");

  // A device path that does not exist turns the device side red.
  m->setBoxText(part<PortBox>(m, "INP_COMM"), path("nowhere"));
  settle();
  ASSERT_TRUE(shown(Side::Device).isRed());
  send(0, "D");
  send(1, "V");
  EXPECT_EQ(app->readExactly(1), QByteArray("V"));

  // The application closing the port turns the virtual side red.
  app.reset();
  ASSERT_TRUE(waitFor([&] { return shown(Side::Virtual).isRed(); }));
  send(1, "W");
  openApplication();
  ASSERT_FALSE(shown(Side::Virtual).isRed());
  send(1, "^66^");
  // "W", had it been written while the port was closed, would be read first.
  EXPECT_EQ(app->readExactly(1), QByteArray("B"));

  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), QString("[86][66]"));
  EXPECT_EQ(captureTrafficLines("QUIET"), (QList<QByteArray>{"TX:[86]", "TX:[66]"}));
}

} // namespace
