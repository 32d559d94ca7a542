#include "appfixture.h"
#include "deviceside.h"
#include "ptypair.h"
#include "relayengine.h"
#include "trafficview.h"
#include "windowpart.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

// One line per control of a window: visibility, caption or text, check
// state and background, so that any change a click makes shows up.
QStringList controlState(const QWidget *window, const QWidget *except) {
  QStringList state;
  for (const QWidget *w : window->findChildren<QWidget *>()) {
    if (w == except)
      continue;
    QString line = w->objectName() + (w->isHidden() ? " hidden " : " shown ");
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
      line += b->text() + (b->isChecked() ? " checked" : "");
    else if (auto *l = qobject_cast<const QLabel *>(w))
      line += l->text();
    else if (auto *e = qobject_cast<const QLineEdit *>(w))
      line += e->text();
    else if (auto *c = qobject_cast<const QComboBox *>(w))
      line += c->currentText() + " of " + QString::number(c->count());
    else if (auto *t = qobject_cast<const QPlainTextEdit *>(w))
      line += t->toPlainText();
    else if (auto *v = qobject_cast<const TrafficView *>(w))
      line += v->plainText();
    line += " " + w->palette().color(w->backgroundRole()).name();
    state << line;
  }
  return state;
}

class ModemFixture : public AppFixture {
protected:
  // The device port's last error, cleared for the next look.
  QSerialPort::SerialPortError takePortError() {
    return inEngine([](RelayEngine *e) {
      QSerialPort *port = e->deviceSide()->findChild<QSerialPort *>();
      const QSerialPort::SerialPortError error = port->error();
      port->clearError();
      return error;
    });
  }

  QStringList everythingBut(const QWidget *box) {
    settle();
    QStringList state = controlState(m, box) + controlState(top.get(), box);
    for (Side side : {Side::Device, Side::Virtual})
      state << shown(side).caption + " " + shown(side).colour.name();
    state << QString::number(deviceOpen());
    return state;
  }

  // Clicks the box twice; each click toggles only the box itself.
  void expectOnlyTheBoxToggles(QCheckBox *box) {
    SCOPED_TRACE(box->objectName().toStdString());
    const QStringList before = everythingBut(box);
    for (bool checked : {true, false}) {
      box->click();
      EXPECT_EQ(box->isChecked(), checked);
      EXPECT_EQ(everythingBut(box), before);
    }
    EXPECT_TRUE(messages.isEmpty());
  }
};

TEST_F(ModemFixture, BoxesOnAPseudoTerminalDeviceChangeNothingButThemselves) {
  start();
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  m->setBoxText(part<PortBox>(m, "INP_COMM"), device.slavePath());
  settle();
  ASSERT_EQ(shown(Side::Device).caption, "PORT OPEN");

  // A pseudo-terminal has no modem lines: the port refuses each line call
  // the device boxes make, and the refusal stays silent.
  struct Box {
    QCheckBox *box;
    bool setsALine;
  };
  const std::vector<Box> boxes = {{part<QCheckBox>(m, "SW_DTR_COM"), true},
                                  {part<QCheckBox>(m, "SW_RTS_COM"), true},
                                  {part<QCheckBox>(m, "SW_DSR_VIRT"), false},
                                  {part<QCheckBox>(m, "SW_CTS_VIRT"), false}};
  for (const Box &b : boxes) {
    takePortError();
    expectOnlyTheBoxToggles(b.box);
    EXPECT_EQ(takePortError(),
              b.setsALine ? QSerialPort::UnsupportedOperationError : QSerialPort::NoError)
        << b.box->objectName().toStdString();
  }

  // The relay still runs after the refusals.
  TestTty app = TestTty::openPath(path("COM1"));
  ASSERT_TRUE(app.isValid());
  ASSERT_TRUE(app.writeAll("ok"));
  EXPECT_EQ(device.readExactly(2), QByteArray("ok"));
}

TEST_F(ModemFixture, CheckedLineBoxIsNotAppliedAgainWhenTheDevicePortReopens) {
  start();
  TestTty first = TestTty::createPair();
  TestTty second = TestTty::createPair();
  m->setBoxText(part<PortBox>(m, "INP_COMM"), first.slavePath());
  part<QCheckBox>(m, "SW_DTR_COM")->click();
  settle();
  takePortError();
  m->setBoxText(part<PortBox>(m, "INP_COMM"), second.slavePath());
  settle();
  ASSERT_EQ(inEngine([](RelayEngine *e) { return e->deviceSide()->deviceInUse(); }),
            second.slavePath());
  // A line call on the new pseudo-terminal would have been refused with an error.
  EXPECT_EQ(takePortError(), QSerialPort::NoError);
  EXPECT_TRUE(part<QCheckBox>(m, "SW_DTR_COM")->isChecked());
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ModemFixture, LineBoxesWithTheDevicePortClosedChangeNothingElse) {
  start();
  m->setBoxText(part<PortBox>(m, "INP_COMM"), path("nowhere"));
  settle();
  ASSERT_EQ(shown(Side::Device).caption, "ERROR");
  ASSERT_FALSE(deviceOpen());
  expectOnlyTheBoxToggles(part<QCheckBox>(m, "SW_RTS_COM"));
  expectOnlyTheBoxToggles(part<QCheckBox>(m, "SW_DTR_COM"));
}

// Raising and dropping the lines needs a serial port with a UART behind it.
// Toggling DTR can reset whatever hangs on a port, so the test only runs on
// a port named in OSTREL_MODEM_TEST_PORT (e.g. /dev/ttyS0) and reads the
// lines back from the kernel.
TEST_F(ModemFixture, LineBoxesRaiseAndDropTheLinesOfARealPort) {
  const QString device = qEnvironmentVariable("OSTREL_MODEM_TEST_PORT");
  if (device.isEmpty())
    GTEST_SKIP() << "set OSTREL_MODEM_TEST_PORT to a serial port whose lines may be toggled";
  start();
  m->setBoxText(part<PortBox>(m, "INP_COMM"), device);
  settle();
  ASSERT_EQ(shown(Side::Device).caption, "PORT OPEN");
  struct Line {
    QCheckBox *box;
    QSerialPort::PinoutSignal pin;
  };
  for (const Line &line :
       {Line{part<QCheckBox>(m, "SW_DTR_COM"), QSerialPort::DataTerminalReadySignal},
        Line{part<QCheckBox>(m, "SW_RTS_COM"), QSerialPort::RequestToSendSignal}}) {
    SCOPED_TRACE(line.box->objectName().toStdString());
    for (bool asserted : {true, false, true, false}) {
      line.box->click();
      ASSERT_EQ(line.box->isChecked(), asserted);
      settle();
      const auto pins = inEngine([](RelayEngine *e) {
        return e->deviceSide()->findChild<QSerialPort *>()->pinoutSignals();
      });
      EXPECT_EQ(pins.testFlag(line.pin), asserted);
    }
  }
  EXPECT_TRUE(messages.isEmpty());
}

} // namespace
