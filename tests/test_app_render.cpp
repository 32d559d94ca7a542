/*
 * Checks how the windowed monitor renders traffic in its view. Chunks are fed straight in through
 * SHOW_NO, with side 0 for the device side and 1 for the other, and the view's plain text and
 * colour runs are compared. Further tests cover the line-limit box and its rules, the pair of
 * timestamp pictures, double-click emptying against the capture file, and the flush button with
 * bytes held in the ports or with the device side red.
 */
#include "appfixture.h"
#include "capturecontrol.h"
#include "clicklabel.h"
#include "deviceside.h"
#include "ptypair.h"
#include "relayengine.h"
#include "trafficcontrols.h"
#include "trafficview.h"
#include "userinput.h"
#include "virtualport.h"
#include "windowpart.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using RenderTest = AppFixture;

const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

TEST_F(RenderTest, ChunksFromBothSidesAreTranslatedAndColouredBySide) {
  start();
  part<QPushButton>(top.get(), "MODE_HEX")->click();
  // In hex mode each byte shows as its two-digit code in brackets, so "A\n" becomes [41][0A].
  top->SHOW_NO(0, "A\n");
  top->SHOW_NO(1, "\x01");
  // The side-1 colour button turns that side's later text from blue to red.
  part<QPushButton>(m, "B_VSP_COLOR", 1)->click();
  top->SHOW_NO(1, "z");
  const auto runs = part<TrafficView>(m, "ECRALL")->colourRuns();
  ASSERT_EQ(runs.size(), 3);
  EXPECT_EQ(runs[0], qMakePair(QString("[41][0A]"), kBlack));
  EXPECT_EQ(runs[1], qMakePair(QString("[01]"), kBlue));
  // A colour change leaves earlier text as it was.
  EXPECT_EQ(runs[2], qMakePair(QString("[7A]"), kRed));
}

TEST_F(RenderTest, StampsMarkSideChangesOnly) {
  start();
  part<QPushButton>(top.get(), "MODE_CLEAR")->click();
  part<QCheckBox>(m, "SW_TIMESTAMP")->setChecked(true);
  top->SHOW_NO(0, "a");
  top->SHOW_NO(0, "b");
  top->SHOW_NO(1, "c");
  top->SHOW_NO(1, "d");
  top->SHOW_NO(0, "e");
  const QString text = part<TrafficView>(m, "ECRALL")->plainText();
  // "a" and "b" come from the device side, which the stamp state starts on.
  const QRegularExpression shape(R"(^ab\[-?[0-9.]+\]cd\[-?[0-9.]+\]e$)");
  EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
  part<QCheckBox>(m, "SW_TIMESTAMP")->setChecked(false);
  // With the switch off, a change of side adds no stamp.
  top->SHOW_NO(1, "f");
  EXPECT_TRUE(part<TrafficView>(m, "ECRALL")->plainText().endsWith("ef"));
}

TEST_F(RenderTest, LimitEmptiesTheViewOnlyWhenPassed) {
  start();
  part<QPushButton>(top.get(), "MODE_CLEAR")->click();
  struct Case {
    const char *limit;
    QByteArray first;
    QByteArray second;
    QString expected;
  };
  // The view is emptied before a chunk that would take the total past the limit, and the chunk
  // itself is never cut. So 10+10 fits 20, but 10+11 does not, and 2+12 past 5 still shows all 12
  // bytes. A limit of 100.5 is passed by 100+1, and a limit that is no number empties the view on
  // the second chunk.
  const QList<Case> cases = {
      {"20", QByteArray(10, 'a'), QByteArray(10, 'b'), QString(10, 'a') + QString(10, 'b')},
      {"20", QByteArray(10, 'a'), QByteArray(11, 'b'), QString(11, 'b')},
      {"5", "ab", QByteArray(12, 'c'), QString(12, 'c')},
      {"100.5", QByteArray(100, 'a'), "b", "b"},
      {"abc", "a", "b", "b"},
  };
  for (const Case &c : cases) {
    // Clearing first keeps each case from counting the previous case's text.
    part<TrafficView>(m, "ECRALL")->clearView();
    part<QLineEdit>(m, "NB_LIGNE")->setText(c.limit);
    top->SHOW_NO(0, c.first);
    top->SHOW_NO(0, c.second);
    EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), c.expected) << c.limit;
  }
}

TEST_F(RenderTest, LimitBoxFollowsItsRules) {
  start();
  struct Case {
    QString typed;
    bool leave;
    QString expected;
  };
  // Cases run in order on the same box. A value above 25000 is capped while typing. An empty box,
  // 0.5 or leftover text is replaced by 25000 only when focus leaves, and 100.5 is kept as typed.
  const QList<Case> cases = {{"30000", false, "25000"}, {"", true, "25000"},
                             {"0.5", true, "25000"},    {"100.5", true, "100.5"},
                             {"abc", false, "abc"},     {"abc", true, "25000"}};
  for (const Case &c : cases) {
    UserInput::typeOver(part<QLineEdit>(m, "NB_LIGNE"), c.typed);
    if (c.leave)
      UserInput::press(Qt::Key_Tab);
    EXPECT_EQ(part<QLineEdit>(m, "NB_LIGNE")->text(), c.expected)
        << c.typed.toStdString() << c.leave;
  }
}

TEST_F(RenderTest, TimestampPicturesFollowTheSwitch) {
  start();
  EXPECT_TRUE(part<ClickLabel>(m, "PIC_TIMESTAMP", 0)->isVisibleTo(m));
  EXPECT_FALSE(part<ClickLabel>(m, "PIC_TIMESTAMP", 1)->isVisibleTo(m));
  emit part<ClickLabel>(m, "PIC_TIMESTAMP", 0)->clicked();
  EXPECT_TRUE(part<QCheckBox>(m, "SW_TIMESTAMP")->isChecked());
  EXPECT_FALSE(part<ClickLabel>(m, "PIC_TIMESTAMP", 0)->isVisibleTo(m));
  EXPECT_TRUE(part<ClickLabel>(m, "PIC_TIMESTAMP", 1)->isVisibleTo(m));
  // The two pictures share one place, so the switch only swaps which of them is visible.
  EXPECT_EQ(part<ClickLabel>(m, "PIC_TIMESTAMP", 1)->pos(),
            part<ClickLabel>(m, "PIC_TIMESTAMP", 0)->pos());
  emit part<ClickLabel>(m, "PIC_TIMESTAMP", 1)->clicked();
  EXPECT_FALSE(part<QCheckBox>(m, "SW_TIMESTAMP")->isChecked());
  EXPECT_TRUE(part<ClickLabel>(m, "PIC_TIMESTAMP", 0)->isVisibleTo(m));
}

TEST_F(RenderTest, DoubleClickEmptiesTheViewButTheCaptureKeepsEverything) {
  start();
  part<QPushButton>(top.get(), "MODE_CLEAR")->click();
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  top->SHOW_NO(1, "ATZ");
  // Emptying the view touches only the view; the capture file still receives both chunks.
  emit part<TrafficView>(m, "ECRALL")->doubleClicked();
  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), "");
  top->SHOW_NO(0, "OK");
  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), "OK");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  QFile file(path("Capture_file.TXT"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Side 1 is captured as TX and side 0 as RX, each line ending in CRLF.
  EXPECT_TRUE(file.readAll().contains("TX:ATZ\r\nRX:OK\r\n"));
}

TEST_F(RenderTest, FlushDropsWaitingBytesWithoutForwardingOrShowing) {
  start();
  connectDevice();
  openApplication();
  // Stop the polls so the bytes stay waiting in both ports.
  top->relay()->command(&RelayEngine::stopPolling);
  top->relay()->sync(); // stopped before anything is written
  top->SHOW_NO(0, "x");
  ASSERT_TRUE(device->writeAll("from device"));
  ASSERT_TRUE(app->writeAll("from app"));
  const auto waiting = [this] {
    return inEngine([](RelayEngine *e) {
      return QList<qint64>{e->deviceSide()->bytesWaiting(), e->virtualPort()->bytesWaiting()};
    });
  };
  // 11 and 8 are the lengths of "from device" and "from app".
  ASSERT_TRUE(waitFor([&] { return waiting() == QList<qint64>{11, 8}; }));
  part<QPushButton>(m, "FLUSH_ALL")->click();
  settle();
  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), "");
  EXPECT_EQ(waiting(), (QList<qint64>{0, 0}));
  top->relay()->command(&RelayEngine::startPolling);
  ASSERT_TRUE(device->writeAll("after"));
  EXPECT_EQ(app->readExactly(5), "after"); // only what came after the flush
  // Nothing reaches the device, so "from app" was dropped rather than forwarded late.
  EXPECT_EQ(device->readAvailable(), "");
}

TEST_F(RenderTest, FlushDoesNothingWhileTheDeviceSideIsRed) {
  start();
  // The assertion below requires that COM0 leaves the device side red here.
  m->setBoxText(part<PortBox>(m, "INP_COMM"), "COM0");
  settle();
  ASSERT_TRUE(shown(Side::Device).isRed());
  // The test opens the virtual port's link itself, in place of an application.
  TestTty app = TestTty::openPath(path("COM1"));
  top->relay()->command(&RelayEngine::stopPolling);
  top->relay()->sync(); // stopped before anything is written
  top->SHOW_NO(1, "kept");
  ASSERT_TRUE(app.writeAll("waiting"));
  const auto waiting = [this] {
    return inEngine([](RelayEngine *e) { return e->virtualPort()->bytesWaiting(); });
  };
  ASSERT_TRUE(waitFor([&] { return waiting() == 7; }));
  part<QPushButton>(m, "FLUSH_ALL")->click();
  settle();
  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), "kept");
  // With the device side red, the flush clears neither the view nor the 7 bytes of "waiting".
  EXPECT_EQ(waiting(), 7);
}

} // namespace
