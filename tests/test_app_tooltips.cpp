// Tooltips that tell where the port boxes lead: the details of each listed
// port, the device box's full device path and the virtual port's link.

#include "appfixture.h"
#include "portdetails.h"
#include "porttips.h"
#include "userinput.h"
#include "windowpart.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>

namespace {

// Each case feeds three fields, and the expected text shows the rule: blank fields are left out,
// the rest are trimmed and put on their own lines in a fixed order, so "  ttyS0  " alone gives
// "Description: ttyS0" and fields of only spaces give an empty string.
TEST(PortDetails, TheTooltipHoldsTheFieldsThePortHas) {
  struct Case {
    QString description, manufacturer, serial, expected;
  };
  const Case cases[] = {
      {"CP2102 USB to UART Bridge Controller", "Silicon Labs", "0001",
       "Description: CP2102 USB to UART Bridge Controller\nManufacturer: Silicon Labs\n"
       "Serial number: 0001"},
      {"FT232R USB UART", "", "A10K3XYZ", "Description: FT232R USB UART\nSerial number: A10K3XYZ"},
      {"", "Prolific", "", "Manufacturer: Prolific"},
      {"  ttyS0  ", "", "", "Description: ttyS0"},
      {" ", "  ", "", ""},
      {"", "", "", ""},
  };
  // The description is streamed with each failure so that a failing case can be told apart from
  // the others.
  for (const Case &c : cases)
    EXPECT_EQ(PortDetails::toolTip(c.description, c.manufacturer, c.serial), c.expected)
        << c.description.toStdString();
}

TEST(PortDetails, APseudoTerminalHasNone) {
  TestTty pair = TestTty::createPair();
  ASSERT_TRUE(pair.isValid());
  // The slave end of a fresh pseudo-terminal pair is expected to report no description,
  // manufacturer or serial number.
  const PortDetails details = PortDetails::of(QSerialPortInfo(pair.slavePath()));
  EXPECT_EQ(details.toolTip(), "");
}

TEST(PortTips, ABoxTextNamesItsDevicePath) {
  const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";
  // A full path passes through unchanged, while an empty text, a bare "COM" and "COM100" have no
  // device path and map to an empty string.
  const std::pair<QString, QString> cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"COM33", "/dev/ttyUSB0"},
      {"COM40", "/dev/ttyUSB7"},
      {"COM65", "/dev/ttyACM0"},
      {"COM99", "/dev/ttyAMA2"},
      {byId, byId},
      {"", ""},
      {"COM", ""},
      {"COM100", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PortTips::devicePath(c.first), c.second) << c.first.toStdString();
}

using TooltipsTest = AppFixture;

// What a port box's tooltip reads: the box's own words, then the path.
QString tipFor(const QString &path) {
  return "Serial Port Number: " + path;
}

// The tip is read from the model behind the popup list, in column 0, which is what the view shows
// when the pointer rests on a row; a row with no tip gives an invalid QVariant.
QVariant shownTip(QComboBox *box, int row) {
  QAbstractItemModel *model = box->view()->model();
  return model->data(model->index(row, 0), Qt::ToolTipRole);
}

TEST_F(TooltipsTest, ListEntriesCarryTheirPortsDetails) {
  start();
  QComboBox *box = part<PortBox>(m, "INP_COMM");
  box->clear();
  box->addItems({"COM1", "COM34", "COM40"});
  // Each port here is meant for the box entry in the same row; the first has only a location and
  // no other field.
  const QList<PortDetails> ports = {
      {"/dev/ttyS0", "", "", ""},
      {"/dev/ttyUSB1", "CP2102 USB to UART Bridge Controller", "Silicon Labs", "0001"},
      {"/dev/ttyUSB7", "FT232R USB UART", "FTDI", ""},
  };
  PortTips::tipEntries(box, ports);
  // What the list shows when the pointer rests on an entry.
  EXPECT_FALSE(shownTip(box, 0).isValid());
  EXPECT_EQ(shownTip(box, 1).toString(),
            "Description: CP2102 USB to UART Bridge Controller\nManufacturer: Silicon Labs\n"
            "Serial number: 0001");
  // With no serial number, only two lines remain.
  EXPECT_EQ(shownTip(box, 2).toString(), "Description: FT232R USB UART\nManufacturer: FTDI");
}

TEST_F(TooltipsTest, TheRebuiltListTipsEveryPortTheHostHas) {
  start();
  // Opening the popup rebuilds the list from the host's ports before the tips are compared.
  part<PortBox>(m, "INP_COMM")->showPopup();
  part<PortBox>(m, "INP_COMM")->hidePopup();
  const QList<PortDetails> host = PortDetails::available();
  for (int i = 0; i < part<PortBox>(m, "INP_COMM")->count(); ++i) {
    const QString device = PortTips::devicePath(part<PortBox>(m, "INP_COMM")->itemText(i));
    // Stays empty when no host port has this location; an invalid tip's toString() is also empty,
    // so such rows still compare equal.
    QString expected;
    for (const PortDetails &p : host) {
      if (p.location == device)
        expected = p.toolTip();
    }
    EXPECT_EQ(shownTip(part<PortBox>(m, "INP_COMM"), i).toString(), expected)
        << device.toStdString();
  }
}

TEST_F(TooltipsTest, TheDeviceBoxTellsTheWholeDevicePath) {
  start();
  // The fresh window's device box is expected to point at /dev/ttyS1.
  EXPECT_EQ(part<PortBox>(m, "INP_COMM")->toolTip(), tipFor("/dev/ttyS1"));
  TestTty device = TestTty::createPair();
  m->setBoxText(part<PortBox>(m, "INP_COMM"), device.slavePath());
  EXPECT_EQ(part<PortBox>(m, "INP_COMM")->toolTip(), tipFor(device.slavePath()));
  // Typed by the user, character by character.
  const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";
  UserInput::click(part<PortBox>(m, "INP_COMM"));
  UserInput::eraseAll();
  // With the box emptied, the tooltip keeps only the caption, with no colon and no path.
  EXPECT_EQ(part<PortBox>(m, "INP_COMM")->toolTip(), "Serial Port Number");
  UserInput::type(byId);
  EXPECT_EQ(part<PortBox>(m, "INP_COMM")->toolTip(), tipFor(byId));
  UserInput::eraseAll();
  UserInput::type("COM40");
  // A typed port name is shown through the same mapping as PortTips::devicePath, so "COM40" reads
  // as /dev/ttyUSB7.
  EXPECT_EQ(part<PortBox>(m, "INP_COMM")->toolTip(), tipFor("/dev/ttyUSB7"));
}

TEST_F(TooltipsTest, TheVirtualBoxTellsTheLinkToOpen) {
  start();
  // The virtual link comes up only after start, so the tooltip is polled rather than read once.
  EXPECT_TRUE(waitFor([&] {
    return part<PortBox>(m, "LST_VSP_NO")->toolTip() == tipFor(path("COM1"));
  })) << part<PortBox>(m, "LST_VSP_NO")->toolTip().toStdString();
  EXPECT_EQ(part<PortBox>(m, "LST_VSP_NO")->toolTip(), tipFor(top->relay()->virtualLink()));
  m->setBoxText(part<PortBox>(m, "LST_VSP_NO"), "COM7");
  settle();
  EXPECT_TRUE(waitFor([&] {
    return part<PortBox>(m, "LST_VSP_NO")->toolTip() == tipFor(path("COM7"));
  })) << part<PortBox>(m, "LST_VSP_NO")->toolTip().toStdString();
  // An application opened through the tooltip's path reaches the monitor.
  TestTty application =
      TestTty::openPath(part<PortBox>(m, "LST_VSP_NO")->toolTip().mid(tipFor("").size()));
  EXPECT_TRUE(application.isValid());
}

TEST_F(TooltipsTest, AVirtualSideThatCouldNotOpenOffersNoLink) {
  start();
  // Something at the link's place that is not ours: the virtual side is in error.
  QFile planted(path("COM8"));
  // Opening the file for writing and closing it leaves an empty regular file at the path that the
  // link would take.
  ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
  planted.close();
  ASSERT_TRUE(
      waitFor([&] { return part<PortBox>(m, "LST_VSP_NO")->toolTip() == tipFor(path("COM1")); }));
  m->setBoxText(part<PortBox>(m, "LST_VSP_NO"), "COM8");
  settle();
  ASSERT_EQ(shown(Side::Virtual).caption, "ERROR");
  EXPECT_TRUE(waitFor([&] {
    return part<PortBox>(m, "LST_VSP_NO")->toolTip() == "Serial Port Number";
  })) << part<PortBox>(m, "LST_VSP_NO")->toolTip().toStdString();
}

// The status label's tooltip tells the reason of the side's latest failure,
// in the system's words where the system refused; a failure that repeats
// the one shown leaves the label in error with its reason.
TEST_F(TooltipsTest, TheStatusTellsTheLatestReason) {
  start();
  // Each side has its own PORT_MSG label, picked by the index that sideNumber gives.
  const auto tip = [this](Side side) {
    return part<QLabel>(m, "PORT_MSG", sideNumber(side))->toolTip();
  };
  const QString absent = path("absent-adapter");
  m->setBoxText(part<PortBox>(m, "INP_COMM"), absent);
  settle();
  EXPECT_EQ(shown(Side::Device).caption, "ERROR");
  // The reason is the system's text for a missing file, after the path that was tried.
  EXPECT_EQ(tip(Side::Device), "Serial Port Status: " + absent + ": No such file or directory");
  m->setBoxText(part<PortBox>(m, "INP_COMM"), "/dev/null");
  settle();
  // /dev/null exists, so the reason changes from the system's words to the monitor's own.
  EXPECT_EQ(tip(Side::Device), "Serial Port Status: /dev/null: not a serial device");

  QFile planted(path("COM8"));
  ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
  planted.close();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The attempt number is attached to any failure, so the first failure and its repeat can be
    // told apart.
    SCOPED_TRACE(attempt);
    nextInput = QString("COM8");
    part<QPushButton>(m, "B_MAN_VIRT_PORT")->click();
    // settle lets the click's work finish before the caption and tooltip are read.
    settle();
    EXPECT_EQ(shown(Side::Virtual).caption, "ERROR");
    EXPECT_EQ(tip(Side::Virtual),
              "Serial Port Status: " + path("COM8") + ": exists and is not the monitor's own link");
  }
}

} // namespace
