/*
 * Tests how the application opens, reopens and names its two ports: the device side the user types
 * or picks, and the virtual side shown as a COMn link in the test directory. Most tests drive the
 * real widgets through UserInput or setBoxText, then call settle() so queued work runs. They then
 * ask the RelayEngine, through inEngine(), which port and line settings it uses. TestTty pairs
 * give the device and application terminals, PythonTermios changes settings the way an application
 * would, and inotify counts opens of a device file. The last test runs the program as separate
 * processes through RunningMonitor, kills one run, and checks that the next run takes back the
 * link the killed run left.
 */
#include "appfixture.h"
#include "configfile.h"
#include "portaddress.h"
#include "portnames.h"
#include "portselection.h"
#include "presets.h"
#include "ptypair.h"
#include "pythontermios.h"
#include "relayengine.h"
#include "runningmonitor.h"
#include "settingstext.h"
#include "startoptions.h"
#include "tablegrid.h"
#include "ttyspeed.h"
#include "userinput.h"
#include "windowpart.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using PortsTest = AppFixture;

// Typed text opens nothing while the typing goes on ("COM1" on the way to
// "COM12"); it is used once the typing is over, however it ends.
TEST_F(PortsTest, TypedPortIsUsedOnceTheTypingIsOver) {
  struct Way {
    const char *name;
    std::function<void()> finish;
  };
  // Three ways of ending the typing. For "a pause" nothing is done, and only the passing of time
  // during the wait below ends the typing.
  const std::vector<Way> ways = {
      {"a pause", [] {}},
      {"Return", [] { UserInput::press(Qt::Key_Return); }},
      {"Tab", [] { UserInput::press(Qt::Key_Tab); }},
  };
  start();
  // The virtual side elsewhere, so that COM1 on the device side is not refused.
  m->setBoxText(part<PortBox>(m, "LST_VSP_NO"), "COM5");
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    m->setBoxText(part<PortBox>(m, "INP_COMM"), "COM3");
    settle();
    // Reads the port number of the device side's address from the engine.
    auto port = [this] {
      return inEngine([](RelayEngine *e) { return e->deviceSide()->address().number; });
    };
    ASSERT_EQ(port(), 3);
    UserInput::click(part<PortBox>(m, "INP_COMM"));
    ASSERT_EQ(UserInput::keyTarget(), part<PortBox>(m, "INP_COMM"));
    // Erases the box and types one character at a time. settle() after each character runs pending
    // work, so a port opened mid-typing would show as a changed number.
    UserInput::eraseAll();
    QList<int> tried;
    QStringList shown;
    for (QChar c : QString("COM12")) {
      UserInput::type(QString(c));
      settle();
      tried.append(port());
      shown.append(part<PortBox>(m, "INP_COMM")->currentText());
    }
    // Every partial text, including COM1, which is a complete port name, leaves the device side on
    // COM3.
    EXPECT_EQ(tried, (QList<int>{3, 3, 3, 3, 3}));
    // No completion puts a listed name ("COM1" after "C") in the box.
    EXPECT_EQ(shown, (QStringList{"C", "CO", "COM", "COM1", "COM12"}));
    way.finish();
    // settle() runs inside the wait, so 12 may appear on any poll once the typing is over.
    EXPECT_TRUE(waitFor([&] {
      settle();
      return port() == 12;
    }));
    EXPECT_EQ(part<QPushButton>(m, "SEND", 0)->text(), "Send to COM12");
  }
}

// A path typed into the device box whose beginning names another device:
// that device is never opened, and the typed one is.
TEST_F(PortsTest, TypingAPathNeverOpensTheDeviceItsBeginningNames) {
  TestTty shorter = TestTty::createPair();
  TestTty wanted = TestTty::createPair();
  ASSERT_TRUE(shorter.isValid() && wanted.isValid());
  // dir/dev leads to one terminal and dir/dev1 to the other, so the partial text dir/dev on the
  // way to dir/dev1 names a real device.
  const QString shortLink = dir.path() + "/dev";
  ASSERT_TRUE(QFile::link(shorter.slavePath(), shortLink));
  ASSERT_TRUE(QFile::link(wanted.slavePath(), shortLink + "1"));
  // A nonblocking watch for opens of the shorter path's terminal. read() returns less than zero
  // when no event is queued, which is what the end of the test expects.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(shorter.slavePath()).constData(), IN_OPEN),
            0);
  start();
  UserInput::typeOver(part<PortBox>(m, "INP_COMM"), shortLink + "1");
  UserInput::press(Qt::Key_Return);
  settle();
  EXPECT_EQ(shown(Side::Device).caption, "PORT OPEN");
  const QString opened = inEngine([](RelayEngine *e) { return e->deviceSide()->address().text; });
  // The engine may keep the typed link or the path it resolves to; either one names the wanted
  // terminal.
  EXPECT_TRUE(opened == shortLink + "1" || opened == wanted.slavePath()) << opened.toStdString();
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the shorter path's device was opened";
  ::close(watch);
}

TEST_F(PortsTest, OpeningTheListShowsErrorUntilAPortIsPicked) {
  start();
  TestTty device = TestTty::createPair();
  m->setBoxText(part<PortBox>(m, "INP_COMM"), device.slavePath());
  settle();
  ASSERT_EQ(part<QLabel>(m, "PORT_MSG", 0)->text(), "PORT OPEN");
  // Opening the list clears the box, shows ERROR and closes the device side, and closing the list
  // without a pick keeps it that way. The send button then names plain COM.
  part<PortBox>(m, "INP_COMM")->showPopup();
  settle();
  EXPECT_EQ(part<QLabel>(m, "PORT_MSG", 0)->text(), "ERROR");
  EXPECT_EQ(part<PortBox>(m, "INP_COMM")->currentText(), "");
  EXPECT_EQ(part<QPushButton>(m, "SEND", 0)->text(), "Send to COM");
  EXPECT_FALSE(deviceOpen());
  part<PortBox>(m, "INP_COMM")->hidePopup();
  EXPECT_EQ(part<PortBox>(m, "INP_COMM")->currentText(), "");
  EXPECT_EQ(part<QLabel>(m, "PORT_MSG", 0)->text(), "ERROR");
  // Every listed item names a port that exists.
  for (int i = 0; i < part<PortBox>(m, "INP_COMM")->count(); ++i) {
    // numberOf() takes the port number from each listed text; the number must exist.
    const int n = PortAddress::numberOf(part<PortBox>(m, "INP_COMM")->itemText(i));
    EXPECT_TRUE(PortNames::portExists(n)) << n;
  }
}

TEST_F(PortsTest, ManualVirtualPortEntry) {
  start();
  // nextInput answers the next input box. The lower-case, space-padded name must end up as COM33,
  // open and linked, with no COM1 link left.
  nextInput = QString("com33 ");
  part<QPushButton>(m, "B_MAN_VIRT_PORT")->click();
  settle();
  EXPECT_EQ(part<PortBox>(m, "LST_VSP_NO")->currentText(), "COM33");
  EXPECT_EQ(part<QLabel>(m, "PORT_MSG", 1)->text(), "PORT OPEN");
  EXPECT_TRUE(QFileInfo(path("COM33")).isSymLink());
  EXPECT_FALSE(QFileInfo(path("COM1")).isSymLink());
  EXPECT_EQ(part<QPushButton>(m, "SEND", 1)->text(), "Send to COM33");
  // A cancelled input box still reopens the virtual side on the current name.
  nextInput.reset();
  QSignalSpy statuses(top->relay(), &Relay::stateChanged);
  part<QPushButton>(m, "B_MAN_VIRT_PORT")->click();
  settle();
  EXPECT_EQ(part<PortBox>(m, "LST_VSP_NO")->currentText(), "COM33");
  EXPECT_GE(statuses.count(), 2);
  EXPECT_EQ(part<QLabel>(m, "PORT_MSG", 1)->text(), "PORT OPEN");
  EXPECT_TRUE(QFileInfo(path("COM33")).isSymLink());
}

TEST_F(PortsTest, ApplicationSettingsAreMirroredOntoTheDeviceSide) {
  start();
  TestTty device = TestTty::createPair();
  m->setBoxText(part<PortBox>(m, "INP_COMM"), device.slavePath());
  settle();
  TestTty app = TestTty::openPath(path("COM1"));
  // The application end opens the COM1 link and sets 19200 baud and two stop bits. The boxes
  // mirror both, and the device terminal must then carry the same rate and CSTOPB.
  ASSERT_TRUE(app.setBaudAndStopBits(19200, true));
  ASSERT_TRUE(waitFor([&] {
    return part<QComboBox>(m, "AFF_BAUDS")->currentText() == "19200" &&
           part<QComboBox>(m, "AFF_STOP_BIT")->currentText() == "2";
  }));
  settle();
  EXPECT_EQ(part<QLabel>(m, "PORT_MSG", 0)->text(), "PORT OPEN");
  // The device's slave end is opened again here only to read its settings.
  const int slave = ::open(device.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(slave, &tio), 0);
  EXPECT_EQ(TtySpeed::read(slave), 19200);
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
  ::close(slave);

  // The kernel hides parity and data bits on a pseudo-terminal: the user's choice stays.
  part<QComboBox>(m, "AFF_PARITY")->setEditText("Even");
  part<QComboBox>(m, "AFF_BIT_LENG")->setEditText("7");
  ASSERT_TRUE(app.setBaudAndStopBits(9600, false));
  ASSERT_TRUE(waitFor([&] {
    return part<QComboBox>(m, "AFF_BAUDS")->currentText() == "9600" &&
           part<QComboBox>(m, "AFF_STOP_BIT")->currentText() == "1";
  }));
  EXPECT_EQ(part<QComboBox>(m, "AFF_PARITY")->currentText(), "Even");
  EXPECT_EQ(part<QComboBox>(m, "AFF_BIT_LENG")->currentText(), "7");
}

// Each open of a real device pulses DTR, which resets many boards.
TEST_F(PortsTest, AMirroredBaudRateReopensTheDeviceOnce) {
  start();
  connectDevice();
  openApplication();
  // The watch on opens and closes of the device terminal starts only after both ends are up, so
  // only reopens caused by the rate change are counted.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Closes are watched too: inotify merges an event with an unread one just like it.
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(device->slavePath()).constData(),
                                IN_OPEN | IN_CLOSE),
            0);
  ASSERT_TRUE(app->setBaudAndStopBits(19200, false));
  ASSERT_TRUE(waitFor([&] { return part<QComboBox>(m, "AFF_BAUDS")->currentText() == "19200"; }));
  settle();
  EXPECT_EQ(inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); }),
            "19200,N,8,1");
  int opens = 0;
  alignas(inotify_event) char events[4096];
  // Reads every queued event. A watch on a file gives events with no name, so each event has the
  // fixed size of inotify_event and the loop steps by it, counting the ones with IN_OPEN.
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n; at += ssize_t(sizeof(inotify_event))) {
      const auto *event = reinterpret_cast<const inotify_event *>(events + at);
      opens += (event->mask & IN_OPEN) ? 1 : 0;
    }
  }
  ::close(watch);
  // Exactly one open: the mirrored rate reopened the device once, not once per setting.
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(shown(Side::Device).caption, "PORT OPEN");
}

// What a command line gives goes into the boxes and the table after the
// load, and opens what it names, as picks from the lists would.
TEST_F(PortsTest, TheCommandLinesPortsLineAndTableGoIntoTheWindow) {
  // Lab.CFG is saved before start with the bin table, so that the table name Lab in the options
  // can be loaded. The name hex is expected to give Presets::hex().
  ASSERT_TRUE(ConfigFile::save(path("Lab.CFG"), Presets::bin(), {}));
  start();
  device = std::make_unique<TestTty>(TestTty::createPair());
  ASSERT_TRUE(device->isValid());
  struct Case {
    const char *table;
    TableEntries entries;
  };
  const Case cases[] = {{"hex", Presets::hex()}, {"Lab", Presets::bin()}};
  for (const Case &c : cases) {
    StartOptions options;
    options.device = device->slavePath();
    options.virtualPort = "COM3";
    // The line text gives only rate, parity and data bits, so the stop box keeps 1, as the checks
    // below expect.
    options.line = LineSettings::parseLeading("19200,E,7");
    options.table = c.table;
    top->useStartSettings(options);
    settle();
    EXPECT_EQ(part<QComboBox>(m, "AFF_BAUDS")->currentText(), "19200");
    EXPECT_EQ(part<QComboBox>(m, "AFF_PARITY")->currentText(), "Even");
    EXPECT_EQ(part<QComboBox>(m, "AFF_BIT_LENG")->currentText(), "7");
    EXPECT_EQ(part<QComboBox>(m, "AFF_STOP_BIT")->currentText(), "1");
    EXPECT_EQ(part<PortBox>(m, "INP_COMM")->currentText(), device->slavePath());
    EXPECT_EQ(part<PortBox>(m, "LST_VSP_NO")->currentText(), "COM3");
    EXPECT_TRUE(QFileInfo(path("COM3")).isSymLink());
    // The virtual side is now on COM3, and no COM1 link is left over from start-up.
    EXPECT_FALSE(QFileInfo::exists(path("COM1")));
    EXPECT_EQ(shown(Side::Device).caption, "PORT OPEN");
    EXPECT_EQ(inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); }),
              "19200,E,7,1");
    EXPECT_TRUE(top->table().entries() == c.entries) << c.table;
    // Three sample cells, the first, the last and one in between, must show the loaded table's
    // entries.
    for (int b : {0, 65, 255})
      EXPECT_EQ(top->grid()->cellText(b), c.entries[size_t(b)]) << c.table << " " << b;
  }
}

TEST_F(PortsTest, MirroredCodesGiveTheirTexts) {
  start();
  struct Case {
    int stop, parity, bits;
    const char *stopText, *parityText, *bitsText;
  };
  // The cases map stop codes 0, 1, 2 to 1, 1.5 and 2, and parity codes 1, 2, 4 to Odd, Even and
  // Space; data bits are shown as given. A code of -1 changes nothing, so the last case keeps the
  // third case's texts.
  const Case cases[] = {{2, 2, 7, "2", "Even", "7"},
                        {1, 1, 8, "1.5", "Odd", "8"},
                        {0, 4, 5, "1", "Space", "5"},
                        {0, -1, -1, "1", "Space", "5"}}; // unknown codes leave the boxes
  for (const Case &c : cases) {
    top->portSelection()->mirrorLineSettings(c.stop, c.parity, c.bits);
    EXPECT_EQ(part<QComboBox>(m, "AFF_STOP_BIT")->currentText(), c.stopText);
    EXPECT_EQ(part<QComboBox>(m, "AFF_PARITY")->currentText(), c.parityText);
    EXPECT_EQ(part<QComboBox>(m, "AFF_BIT_LENG")->currentText(), c.bitsText);
  }
  // The settings string ends with the texts left in the boxes: Space, 5 data bits, 1 stop bit.
  EXPECT_TRUE(top->settingsString().endsWith("S,5,1"));
  // Zero is a hang-up, never a rate.
  top->portSelection()->mirrorBaudRate(0);
  EXPECT_EQ(part<QComboBox>(m, "AFF_BAUDS")->currentText(), "9600");
}

TEST_F(PortsTest, HangUpLeavesTheBaudRateAndItsSavedValue) {
  start();
  connectDevice();
  const auto savedBaud = [this] {
    const auto config = ConfigFile::load(path("Default.CFG"));
    return config ? config->fields.value(0) : QString();
  };
  // The application first sets 19200, and the test waits until the saved configuration holds it in
  // field 0.
  ASSERT_TRUE(PythonTermios::apply(path("COM1"), "B19200"));
  ASSERT_TRUE(waitFor([&] { return savedBaud() == "19200"; }));
  // B0 comes together with CSTOPB. The stop box reaching 2 shows this change was handled before
  // the rate is checked.
  ASSERT_TRUE(PythonTermios::apply(path("COM1"), "B0", {"CSTOPB"}));
  ASSERT_TRUE(waitFor([&] { return part<QComboBox>(m, "AFF_STOP_BIT")->currentText() == "2"; }));
  settle();
  EXPECT_EQ(part<QComboBox>(m, "AFF_BAUDS")->currentText(), "19200");
  EXPECT_EQ(savedBaud(), "19200");
  EXPECT_EQ(shown(Side::Device).caption, "PORT OPEN");
}

TEST_F(PortsTest, VisibleParityIsMirroredAndReachesTheDeviceSide) {
  start();
  connectDevice();
  const auto deviceSettings = [this] {
    return inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); });
  };
  struct Step {
    QStringList set, clear;
    const char *box, *settings;
  };
  // Flags a step does not name keep their earlier value. Step two sets PARENB and clears PARODD
  // while CMSPAR stays set from step one, which reads as Space. Step three clears CMSPAR and sets
  // PARODD, which reads as Odd.
  const Step steps[] = {{{"PARENB", "PARODD", "CMSPAR"}, {}, "Mark", "9600,M,8,1"},
                        {{"PARENB"}, {"PARODD"}, "Space", "9600,S,8,1"},
                        {{"PARENB", "PARODD"}, {"CMSPAR"}, "Odd", "9600,O,8,1"},
                        // Neither flag is none or even; an application clearing them chose none.
                        {{}, {"PARENB", "PARODD"}, "None", "9600,N,8,1"}};
  for (const Step &step : steps) {
    ASSERT_TRUE(PythonTermios::apply(path("COM1"), {}, step.set, step.clear));
    ASSERT_TRUE(waitFor([&] {
      return part<QComboBox>(m, "AFF_PARITY")->currentText() == step.box;
    })) << step.box;
    settle();
    EXPECT_EQ(deviceSettings(), step.settings);
  }
  EXPECT_EQ(shown(Side::Device).caption, "PORT OPEN");
}

TEST_F(PortsTest, StandardRateIsReadableThroughTheLink) {
  start();
  connectDevice();
  // Runs stty on the link and keeps the text before the first semicolon. If stty is still running
  // after 10 s, the result is an empty string.
  const auto sttySpeed = [this] {
    QProcess stty;
    stty.start("stty", {"-F", path("COM1")});
    if (!waitFor([&] { return stty.state() == QProcess::NotRunning; }, 10000))
      return QString();
    const QString out = QString::fromLocal8Bit(stty.readAllStandardOutput());
    return out.section(';', 0, 0);
  };
  // As the program opened it.
  EXPECT_EQ(PythonTermios::apply(path("COM1")), "B9600");
  EXPECT_EQ(sttySpeed(), "speed 9600 baud");
  // As the application sets it, after another rate.
  ASSERT_TRUE(PythonTermios::apply(path("COM1"), "B19200"));
  ASSERT_TRUE(waitFor([&] { return part<QComboBox>(m, "AFF_BAUDS")->currentText() == "19200"; }));
  EXPECT_EQ(PythonTermios::apply(path("COM1"), "B9600"), "B9600");
  ASSERT_TRUE(waitFor([&] { return part<QComboBox>(m, "AFF_BAUDS")->currentText() == "9600"; }));
  EXPECT_EQ(PythonTermios::apply(path("COM1")), "B9600");
  EXPECT_EQ(sttySpeed(), "speed 9600 baud");
}

TEST_F(PortsTest, PickedLineSettingReopensOnlyTheDeviceSide) {
  start();
  TestTty device = TestTty::createPair();
  m->setBoxText(part<PortBox>(m, "INP_COMM"), device.slavePath());
  settle();
  const QString virtualSlave = top->relay()->virtualSlave();
  const auto settings = [this] {
    return inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); });
  };
  QSignalSpy statuses(top->relay(), &Relay::stateChanged);
  // setCurrentIndex() does not emit activated(), which Qt sends only for user picks, so the test
  // emits it to act as a pick. Index 2 of the stop box means 2 stop bits.
  part<QComboBox>(m, "AFF_STOP_BIT")->setCurrentIndex(2);
  emit part<QComboBox>(m, "AFF_STOP_BIT")->activated(2);
  settle();
  EXPECT_EQ(settings(), "9600,N,8,2");
  // Only the device side may reopen: the virtual slave path stays the same, and the spy sees
  // exactly one state change, for the device.
  EXPECT_EQ(top->relay()->virtualSlave(), virtualSlave);
  ASSERT_EQ(statuses.count(), 1);
  EXPECT_EQ(statuses[0][0].value<Side>(), Side::Device);
}

TEST_F(PortsTest, TypedBaudRateIsUsedAndShownAsItStands) {
  start();
  connectDevice();
  struct Case {
    QString typed;
    QString settings;
  };
  // "1" would complete to the listed "110" if completion were on.
  const std::vector<Case> cases = {{"12", "12,N,8,1"}, {"1", "1,N,8,1"}, {"30", "30,N,8,1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // Each typed rate must stay in the box exactly as typed, and after Return it must reach the
    // device side unchanged.
    UserInput::typeOver(part<QComboBox>(m, "AFF_BAUDS"), c.typed);
    EXPECT_EQ(part<QComboBox>(m, "AFF_BAUDS")->currentText(), c.typed);
    UserInput::press(Qt::Key_Return);
    settle();
    EXPECT_EQ(inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); }),
              c.settings);
  }
}

TEST_F(PortsTest, LeavingTheDeviceBoxSavesTheConfiguration) {
  start();
  const QString saved = path("Default.CFG");
  struct Way {
    const char *name;
    std::function<void()> leave;
  };
  // Four ways of moving the focus out of the device box, by keyboard or by mouse, including a
  // click into the other window.
  const std::vector<Way> ways = {
      {"Tab", [] { UserInput::press(Qt::Key_Tab); }},
      {"Shift+Tab", [] { UserInput::press(Qt::Key_Backtab, Qt::ShiftModifier); }},
      {"click on another box", [this] { UserInput::click(part<QLineEdit>(m, "NB_LIGNE")); }},
      {"click into the top window",
       [this] { UserInput::click(part<QLineEdit>(top.get(), "ASCII")); }},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    // The file is removed first, so finding it after the leave proves this leave saved it.
    QFile::remove(saved);
    UserInput::click(part<PortBox>(m, "INP_COMM"));
    ASSERT_EQ(UserInput::keyTarget(), part<PortBox>(m, "INP_COMM"));
    EXPECT_FALSE(QFile::exists(saved)) << "entering the box saves nothing";
    // Its own list takes the focus for a while: that is not leaving the box.
    part<PortBox>(m, "INP_COMM")->showPopup();
    part<PortBox>(m, "INP_COMM")->hidePopup();
    EXPECT_FALSE(QFile::exists(saved));
    way.leave();
    EXPECT_NE(UserInput::keyTarget(), part<PortBox>(m, "INP_COMM"));
    EXPECT_TRUE(QFile::exists(saved));
  }
  // The program closing with the focus in the box is no leaving: nothing is saved on exit.
  QFile::remove(saved);
  UserInput::click(part<PortBox>(m, "INP_COMM"));
  ASSERT_EQ(UserInput::keyTarget(), part<PortBox>(m, "INP_COMM"));
  // Unloading while the box has focus must not count as leaving it, so no file appears.
  top->unload();
  ASSERT_TRUE(waitFor([&] { return !top->isVisible(); }));
  EXPECT_FALSE(QFile::exists(saved));
}

TEST_F(PortsTest, SavedConfigurationHoldsWhatTheBoxesShow) {
  start();
  const QString saved = path("Default.CFG");
  UserInput::typeOver(part<PortBox>(m, "INP_COMM"), "COM7");
  UserInput::press(Qt::Key_Tab);
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  ASSERT_GE(lines.size(), 262);
  EXPECT_EQ(lines[256].trimmed(), "9600");
  EXPECT_EQ(lines[260].trimmed(), "COM7");
}

// Opens new pseudo-terminals, held until the end, until one gets `wanted`;
// answers its master, or the first one's when another process got the number.
int takeTerminalNumber(const QString &wanted, std::vector<int> &held) {
  // Tries at most 64 new terminals. Each is granted, unlocked and kept in held, so its number
  // stays taken, and any failure ends the search. With none opened the answer is -1; if none got
  // wanted, the first master is returned.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0)
      break;
    held.push_back(fd);
    if (QString::fromLocal8Bit(::ptsname(fd)) == wanted)
      break;
  }
  if (held.empty())
    return -1;
  return QString::fromLocal8Bit(::ptsname(held.back())) == wanted ? held.back() : held.front();
}

TEST(KilledRunTest, ItsLinkIsReclaimedAndTheTerminalThatTookItsNumberHearsNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  // Six fields: rate, parity, data bits, stop bits, device path and virtual name.
  const QStringList fields = {"9600", "None", "8", "1", device.slavePath(), "COM1"};
  ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::clear(), fields));
  const QString link = dir.path() + "/COM1";
  QString deadTarget;
  {
    // The first run opens COM1 and is killed inside this scope. The assertion after the scope
    // checks that its link still names the killed run's terminal.
    RunningMonitor first(QStringLiteral(OSTREL_PROGRAM), dir.path());
    ASSERT_TRUE(first.start());
    deadTarget = QFile::symLinkTarget(link);
    ASSERT_TRUE(first.kill());
  }
  ASSERT_EQ(QFile::symLinkTarget(link), deadTarget);
  std::vector<int> held;
  // Holding the killed run's terminal number makes the link lead to a terminal the program does
  // not own.
  const int unrelated = takeTerminalNumber(deadTarget, held);
  ASSERT_GE(unrelated, 0);
  const QString unrelatedPath = QString::fromLocal8Bit(::ptsname(unrelated));
  if (unrelatedPath != deadTarget) {
    // Someone else took the number first: leave what a crash would have left
    // had ours got it, a link and a lock record naming the unrelated terminal.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(unrelatedPath, link));
    QFile record(dir.path() + "/.COM1.lock");
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write(unrelatedPath.toLocal8Bit());
  }

  RunningMonitor second(QStringLiteral(OSTREL_PROGRAM), dir.path());
  ASSERT_TRUE(second.start());
  // Within 20 s, the second run must point the link at another terminal, then open that terminal
  // and the device.
  ASSERT_TRUE(waitFor([&] { return QFile::symLinkTarget(link) != unrelatedPath; }, 20000));
  ASSERT_TRUE(second.waitForOpen(QFile::symLinkTarget(link)));
  ASSERT_TRUE(second.waitForOpen(device.slavePath()));
  TestTty app = TestTty::openPath(link);
  ASSERT_TRUE(app.isValid());
  ASSERT_TRUE(app.writeAll("meant for the device"));
  // "meant for the device" is 20 bytes, all of which must reach the device through the link.
  EXPECT_EQ(device.readExactly(20), "meant for the device");
  int waiting = -1;
  // FIONREAD on the unrelated master must report zero waiting bytes, so nothing the application
  // wrote went there.
  ASSERT_EQ(::ioctl(unrelated, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);
  // Closing every held master releases the terminal numbers taken by the search.
  for (int fd : held)
    ::close(fd);
}

} // namespace
