/*
 * Starts the application through AppFixture and checks what start-up and shutdown leave behind:
 * window titles, places and sizes, each control's place and class as found by object name, the
 * first values shown, and the symbolic link at path("COM1"). Per window, a table of Place entries
 * feeds expectPlaces and a table of Named entries feeds expectNamed. Every test but the last calls
 * start() before using top or m. The later tests attach a TestTty pair, close the top window or
 * raise SIGTERM, and the last one runs the program itself once per signal.
 */
#include "appfixture.h"
#include "capturecontrol.h"
#include "deviceside.h"
#include "ptypair.h"
#include "relayengine.h"
#include "signalwatcher.h"
#include "twips.h"
#include "virtualport.h"
#include "windowpart.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

#include <csignal>

namespace {

using StartupTest = AppFixture;

// One expected geometry: the name passed to findChild, and left, top, width and height in twips
// relative to the control's direct parent, turned into pixels by Twips::rect.
struct Place {
  const char *name;
  int left, top, width, height;
};

// Controls at their design places, in twips, relative to their parent.
const Place kTopPlaces[] = {
    {"Picture3", 15, 45, 585, 270},          {"Picture4", 15, 300, 585, 270},
    {"TABLEAU", 585, 15, 7845, 915},         {"B_SEARCH_ASCII", 15, 1005, 1095, 405},
    {"ASCII", 1140, 1020, 855, 405},         {"Label2_3", 2070, 1020, 210, 435},
    {"TEXTE", 2355, 915, 2535, 855},         {"Picture5", 4920, 945, 3495, 855},
    {"MODE_HEX", 8460, 15, 765, 240},        {"MODE_DEC", 8460, 240, 765, 240},
    {"MODE_ASCII", 8460, 465, 765, 240},     {"ASCII3", 8460, 690, 765, 240},
    {"MODE_CLEAR", 9210, 15, 765, 240},      {"MODE_DEFAULT", 9210, 240, 765, 240},
    {"ASCII2", 9210, 465, 765, 240},         {"MODE_BIN", 9210, 690, 765, 240},
    {"Picture2", 8520, 960, 2445, 825},      {"SAVE_NOM", 10005, 0, 1515, 495},
    {"NOM_CFG", 10005, 495, 1530, 315},      {"PIC_MANUAL", 11070, 960, 435, 600},
    {"SW_LOCK_WIN_0", 11400, 1605, 120, 150}};

// Picture3 also appears in kTopPlaces without clashing, since each table is searched only under
// its own window. The top of -15 for PIC_PAUSE_ALL puts its upper edge above its parent's.
const Place kMonitorPlaces[] = {
    {"LST_VSP_NO", 1860, 420, 1095, 315},     {"B_MAN_VIRT_PORT", 2970, 420, 135, 315},
    {"PORT_MSG_1", 3120, 420, 1635, 315},     {"FR_VSP", 3135, 630, 1605, 105},
    {"B_VSP_COLOR_0", 3870, 810, 120, 195},   {"B_VSP_COLOR_5", 4515, 810, 120, 195},
    {"PIC_PAUSE_1", 4785, 450, 375, 360},     {"PIC_PAUSE_ALL", 5490, -15, 540, 585},
    {"PIC_PAUSE_0", 6360, 450, 375, 360},     {"INP_COMM", 6810, 435, 1095, 315},
    {"PORT_MSG_0", 7950, 420, 1875, 315},     {"Shape1", 7965, 630, 1845, 105},
    {"Picture1", 10380, 195, 855, 705},       {"Picture3", 75, 1410, 3330, 450},
    {"AFF_BAUDS", 3690, 1455, 1080, 315},     {"AFF_PARITY", 4845, 1455, 960, 315},
    {"AFF_BIT_LENG", 5940, 1455, 855, 315},   {"AFF_STOP_BIT", 7035, 1455, 840, 315},
    {"Picture2_0", 4890, 1980, 1800, 390},    {"BOUT_CAPTURE", 45, 180, 1545, 330},
    {"CAPTURE", 1605, 195, 1710, 315},        {"SW_TIMESTAMP", 3360, 255, 1620, 225},
    {"PIC_TIMESTAMP_0", 3570, 150, 315, 345}, {"L", 7380, 270, 1530, 285},
    {"NB_LIGNE", 8910, 225, 840, 285},        {"FLUSH_ALL", 9975, 180, 1470, 330}};

// findChild searches all descendants, while geometry() is measured from the direct parent.
// ASSERT_NE returns from this helper only, so a missing name skips the rest of the table but the
// calling test goes on.
void expectPlaces(QWidget *window, const Place *places, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Place &p = places[i];
    auto *w = window->findChild<QWidget *>(p.name);
    ASSERT_NE(w, nullptr) << p.name;
    EXPECT_EQ(w->geometry(), Twips::rect(p.left, p.top, p.width, p.height)) << p.name;
    // isVisibleTo looks only at the parents up to window, so it holds whether or not window itself
    // is shown yet.
    EXPECT_TRUE(w->isVisibleTo(window)) << p.name;
  }
}

TEST_F(StartupTest, BothWindowsShowEveryControlAtItsPlace) {
  start();
  EXPECT_TRUE(top->isVisible());
  EXPECT_TRUE(m->isVisible());
  EXPECT_TRUE(top->windowTitle().startsWith("Ostrel Serial Port Monitor"));
  EXPECT_TRUE(top->windowTitle().endsWith("Ver.: 5.0A"));
  EXPECT_TRUE(m->windowTitle().startsWith("Ostrel Serial Port Monitor"));
  // For a top-level widget pos() includes the frame and size() excludes it, so these two pairs do
  // not describe one rectangle.
  EXPECT_EQ(top->pos(), QPoint(Twips::toPixels(1905), Twips::toPixels(690)));
  EXPECT_EQ(top->size(), QSize(Twips::toPixels(11535), Twips::toPixels(1785)));
  expectPlaces(top.get(), kTopPlaces, std::size(kTopPlaces));
  expectPlaces(m, kMonitorPlaces, std::size(kMonitorPlaces));
  // The frame and the view keep their places; the layout rules size them.
  EXPECT_EQ(m->findChild<QWidget *>("FR_MONITOR")->pos(), QPoint(0, Twips::toPixels(1980)));
  // Only the y is converted from twips; the x is a plain pixel.
  EXPECT_EQ(m->findChild<QWidget *>("ECRALL")->pos(), QPoint(1, Twips::toPixels(525)));
  // The monitor window sits directly under the top window, as wide as it.
  EXPECT_EQ(m->frameGeometry().left(), top->frameGeometry().left());
  // QRect::bottom() is top + height - 1, so the + 1 asks for no gap and no overlap: a frame at y
  // 100 with height 50 has bottom() 149, and m's frame must start at 150.
  EXPECT_EQ(m->frameGeometry().top(), top->frameGeometry().bottom() + 1);
  EXPECT_EQ(m->frameGeometry().width(), top->frameGeometry().width());
}

// Every control a window holds, by the name it is known and found by, and
// its class; an array of `count` elements is named NAME_0, NAME_1, ...
struct Named {
  const char *name;
  const char *className;
  // Zero means one control under the bare name; a count n means exactly NAME_0 to NAME_n-1, and
  // the bare name is then never looked up.
  int count = 0;
};

// TIM_CHK_LOCK_WIN is a QTimer, not a widget, which is why expectNamed searches QObject children.
const Named kTopControls[] = {{"Picture3", "ClickLabel"},    {"Picture4", "ClickLabel"},
                              {"TABLEAU", "QTableWidget"},   {"B_SEARCH_ASCII", "QPushButton"},
                              {"ASCII", "QLineEdit"},        {"Label2_3", "QLabel"},
                              {"TEXTE", "QPlainTextEdit"},   {"Picture5", "ClickLabel"},
                              {"MODE_HEX", "QPushButton"},   {"MODE_DEC", "QPushButton"},
                              {"MODE_ASCII", "QPushButton"}, {"ASCII3", "QPushButton"},
                              {"MODE_CLEAR", "QPushButton"}, {"MODE_DEFAULT", "QPushButton"},
                              {"ASCII2", "QPushButton"},     {"MODE_BIN", "QPushButton"},
                              {"Command1", "QPushButton"},   {"Picture2", "ClickLabel"},
                              {"SAVE_NOM", "QPushButton"},   {"NOM_CFG", "QComboBox"},
                              {"PIC_MANUAL", "ClickLabel"},  {"SW_LOCK_WIN", "ClickLabel", 3},
                              {"FR_HLP", "QFrame", 5},       {"Label3", "QLabel", 5},
                              {"AFF_DIR", "QLabel"},         {"ICO_URL", "QLabel"},
                              {"LNK_MANUAL", "URLLink"},     {"TIM_CHK_LOCK_WIN", "QTimer"}};

const Named kMonitorControls[] = {{"LST_VSP_NO", "PortBox"},
                                  {"INP_COMM", "PortBox"},
                                  {"B_MAN_VIRT_PORT", "QPushButton"},
                                  {"PORT_MSG", "QLabel", 2},
                                  {"FR_VSP", "QFrame"},
                                  {"Shape1", "QFrame"},
                                  {"B_VSP_COLOR", "QPushButton", 6},
                                  {"PIC_PAUSE", "ClickLabel", 2},
                                  {"PIC_PAUSE_ALL", "ClickLabel"},
                                  {"PIC_DB9", "QLabel", 2},
                                  {"PAUSE", "QCheckBox", 2},
                                  {"PAUSE_ALL", "QPushButton"},
                                  {"Picture1", "ClickLabel"},
                                  {"Picture3", "ClickLabel"},
                                  {"Picture2_0", "ClickLabel"},
                                  {"AFF_BAUDS", "QComboBox"},
                                  {"AFF_PARITY", "QComboBox"},
                                  {"AFF_BIT_LENG", "QComboBox"},
                                  {"AFF_STOP_BIT", "QComboBox"},
                                  {"B_MAX_MIN", "QPushButton"},
                                  {"ICO_MAX", "QPushButton"},
                                  {"ICO_MIN", "QPushButton"},
                                  {"FR_MONITOR", "QFrame"},
                                  {"BOUT_CAPTURE", "QPushButton"},
                                  {"CAPTURE", "QLineEdit"},
                                  {"SW_TIMESTAMP", "QCheckBox"},
                                  {"PIC_TIMESTAMP", "ClickLabel", 2},
                                  {"L", "QLabel"},
                                  {"NB_LIGNE", "QLineEdit"},
                                  {"FLUSH_ALL", "QPushButton"},
                                  {"ECRALL", "TrafficView"},
                                  {"PIC_FOOTER", "QFrame"},
                                  {"PIC_BAR_PROD", "ClickLabel"},
                                  {"Frame1", "QFrame"},
                                  {"TXT_SEND", "QLineEdit"},
                                  {"SEND", "QPushButton", 2},
                                  {"B_MACRO", "QPushButton"},
                                  {"LBL_SEND_HINT", "QLabel"},
                                  {"SW_DTR_COM", "QCheckBox"},
                                  {"SW_RTS_COM", "QCheckBox"},
                                  {"SW_DSR_VIRT", "QCheckBox"},
                                  {"SW_CTS_VIRT", "QCheckBox"},
                                  {"ICO_URL", "QLabel"},
                                  {"URLLink1", "URLLink", 2},
                                  {"LAMPS_COM", "LineLamps"}};

// Each name stands for exactly one control of the right class, so that what
// a test finds by name is the control the window binds.
void expectNamed(const QObject *window, const Named *controls, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Named &c = controls[i];
    QStringList names;
    // For {"FR_HLP", "QFrame", 5} this builds FR_HLP_0 through FR_HLP_4.
    for (int k = 0; k < c.count; ++k)
      names.append(QString("%1_%2").arg(c.name).arg(k));
    if (c.count == 0)
      names.append(c.name);
    for (const QString &name : names) {
      // findChildren matches at any depth and returns every match, so a second object of the same
      // name anywhere below window makes the size 2 and fails.
      const QList<QObject *> found = window->findChildren<QObject *>(name);
      // Leaving the helper on any size other than 1 keeps front() from being called on an empty
      // list.
      ASSERT_EQ(found.size(), 1) << name.toStdString();
      // inherits follows the meta-object chain, so a subclass of the listed class passes too.
      EXPECT_TRUE(found.front()->inherits(c.className))
          << name.toStdString() << " is a " << found.front()->metaObject()->className();
    }
  }
}

TEST_F(StartupTest, EveryControlIsFoundByItsNameAlone) {
  start();
  expectNamed(top.get(), kTopControls, std::size(kTopControls));
  expectNamed(m, kMonitorControls, std::size(kMonitorControls));
}

TEST_F(StartupTest, StartUpValuesAndTheVirtualPortLink) {
  start();
  EXPECT_EQ(top->configDirectory(), QDir::currentPath() + "/");
  EXPECT_EQ(part<PortBox>(m, "LST_VSP_NO")->currentText(), "COM1");
  EXPECT_EQ(part<PortBox>(m, "INP_COMM")->currentText(), "COM2");
  EXPECT_EQ(top->settingsString(), "9600,N,8,1");
  EXPECT_EQ(part<QPushButton>(m, "BOUT_CAPTURE")->toolTip(), top->configDirectory());
  EXPECT_EQ(shown(Side::Virtual), (PortStatus{"PORT OPEN", PortStatus::green()}));
  // These tests read PORT_MSG_1 along with the Virtual side's status, and PORT_MSG_0 when the
  // device port changes.
  EXPECT_EQ(part<QLabel>(m, "PORT_MSG", 1)->text(), "PORT OPEN");
  EXPECT_TRUE(QFileInfo(path("COM1")).isSymLink());
  EXPECT_FALSE(top->capture()->CAPTURE_ON());
  // Without a saved "Default" the table is the mixed decimal preset.
  EXPECT_EQ(top->table().entry(13), "[13]");
  EXPECT_EQ(top->table().entry(65), "A");
}

TEST_F(StartupTest, ApplicationOpeningAndClosingReopensTheDeviceSide) {
  start();
  TestTty device = TestTty::createPair();
  // Pointing INP_COMM at the slave end of a fresh TestTty pair makes that pair the device port in
  // place of COM2.
  m->setBoxText(part<PortBox>(m, "INP_COMM"), device.slavePath());
  settle();
  ASSERT_EQ(part<QLabel>(m, "PORT_MSG", 0)->text(), "PORT OPEN");
  // The spy exists before the link is opened, so every stateChanged the opening causes is counted.
  QSignalSpy statuses(top->relay(), &Relay::stateChanged);
  // Opening path("COM1") from the test stands in for an application attaching.
  auto app = std::make_unique<TestTty>(TestTty::openPath(path("COM1")));
  ASSERT_TRUE(waitFor([&] { return statuses.count() >= 2; }));
  EXPECT_EQ(shown(Side::Virtual), (PortStatus{"PORT OPEN", PortStatus::green()}));
  QList<Side> sides;
  for (const auto &args : statuses)
    sides.append(args[0].value<Side>());
  EXPECT_TRUE(sides.contains(Side::Device)); // the device side was reopened
  ASSERT_TRUE(app->writeAll("ping"));
  EXPECT_EQ(device.readExactly(4), "ping");
  app.reset();
  // Destroying the TestTty closes the application's end: PORT_MSG_1 turns to PORT CLOSE while
  // PORT_MSG_0 stays open.
  ASSERT_TRUE(waitFor([&] { return part<QLabel>(m, "PORT_MSG", 1)->text() == "PORT CLOSE"; }));
  EXPECT_TRUE(shown(Side::Virtual).isRed());
  EXPECT_EQ(part<QLabel>(m, "PORT_MSG", 0)->text(), "PORT OPEN");
}

TEST_F(StartupTest, ClosingTheTopWindowLeavesNothingBehind) {
  start();
  QSignalSpy unloaded(top.get(), &Analyse::unloaded);
  // The capture is named by the CAPTURE field, so its file is atexit.TXT.
  part<QLineEdit>(m, "CAPTURE")->setText("atexit");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  // The link and port checks follow close() with no wait, so that part of the shutdown must be
  // done when close() returns; only unloaded is waited for.
  top->close();
  EXPECT_FALSE(QFileInfo(path("COM1")).isSymLink());
  EXPECT_EQ(inEngine([](RelayEngine *e) {
              return e->deviceSide()->isOpen() || e->virtualPort()->isOpen();
            }),
            false);
  EXPECT_FALSE(m->isVisible());
  ASSERT_TRUE(waitFor([&] { return unloaded.count() == 1; }));
  QFile file(path("atexit.TXT"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  ASSERT_GE(lines.size(), 5);
  // Exactly two split elements must follow the end marker; if the file ends with a newline, the
  // last of them is the empty text after it.
  EXPECT_TRUE(lines[lines.size() - 3].startsWith("[END CAPTURE] DATE: "));
}

TEST_F(StartupTest, MonitorWindowIgnoresACloseRequestOfItsOwn) {
  start();
  m->close();
  EXPECT_TRUE(m->isVisible());
}

TEST_F(StartupTest, SigtermRunsTheShutdownSequence) {
  start();
  SignalWatcher watcher;
  // SignalWatcher only emits stopRequested; this connection turns SIGTERM into the same
  // top->close() as the previous test.
  QObject::connect(&watcher, &SignalWatcher::stopRequested, top.get(), [this] { top->close(); });
  QSignalSpy unloaded(top.get(), &Analyse::unloaded);
  // With CAPTURE left as it starts, the file is Capture_file.TXT.
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  ::raise(SIGTERM);
  ASSERT_TRUE(waitFor([&] { return unloaded.count() == 1; }));
  EXPECT_FALSE(QFileInfo(path("COM1")).isSymLink());
  QFile file(path("Capture_file.TXT"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("[END CAPTURE] DATE: "));
}

// The real program, stopped by each signal, removes its link and exits.
TEST_F(StartupTest, RealProgramStopsCleanlyOnSignals) {
  const QString program = QStringLiteral(OSTREL_PROGRAM);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    QProcess process;
    // Each signal gets a fresh process in the fixture's folder, so each run's link is looked for
    // at path("COM1").
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted());
    // The signal is sent only after the link exists, so start-up has got at least that far; up to
    // 20 s are allowed.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(path("COM1")).isSymLink(); }, 20000));
    ::kill(pid_t(process.processId()), number);
    ASSERT_TRUE(process.waitForFinished(20000)) << number;
    // NormalExit with code 0 means the program handled the signal and ran its own shutdown, rather
    // than being ended by the signal's default action.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << number;
    EXPECT_EQ(process.exitCode(), 0) << number;
    EXPECT_FALSE(QFileInfo(path("COM1")).isSymLink()) << number;
  }
}

} // namespace
