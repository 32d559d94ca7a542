// How often a start opens each port, windowed and headless. Every open of a
// real port raises DTR and RTS and every close drops them, which resets
// Arduino-class boards and hangs up modems: a start fills its settings from
// Default.CFG and the command line first, then opens each side once.

#include "analyse.h"
#include "configfile.h"
#include "deviceside.h"
#include "headlessmonitor.h"
#include "presets.h"
#include "ptypair.h"
#include "relay.h"
#include "relayengine.h"
#include "settingstext.h"
#include "startoptions.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace {

// Counts inotify events on one path. Closes are watched beside opens, since
// inotify merges an event with an unread one just like it.
class Watch {
public:
  Watch(const QString &path, uint32_t mask) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (m_fd >= 0)
      m_valid = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), mask) >= 0;
  }
  ~Watch() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  bool isValid() const { return m_valid; }
  // How many events of `mask` came so far, for `name` inside a watched folder.
  int count(uint32_t mask, const QString &name = QString()) {
    take();
    int n = 0;
    for (const auto &[event, eventName] : m_events)
      n += (event & mask) && eventName == name ? 1 : 0;
    return n;
  }

private:
  void take() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        m_events.push_back({event->mask, event->len ? QString::fromLocal8Bit(event->name) : ""});
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
  }

  int m_fd;
  bool m_valid = false;
  std::vector<std::pair<uint32_t, QString>> m_events;
};

// A start in a fresh folder, windowed or not, with the pseudo-terminals
// `device` (which Default.CFG may name) and `other` (which --device may name).
class StartOpens : public ::testing::Test {
protected:
  struct Run {
    int deviceOpens;
    int otherOpens;
    QString linksMade; // the virtual port links published, in order
    PortState deviceState;
    QString deviceSettings; // what the device side was opened with
  };

  void writeDefault(bool namesDevice) {
    // A configuration saved while no device was named has an empty device.
    const QStringList fields = {"4800", "Odd", "8", "1", namesDevice ? device.slavePath() : "",
                                "COM1"};
    ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::hex(), fields));
  }

  StartOptions options(QStringList args) {
    args.replaceInStrings("OTHER", other.slavePath());
    args.prepend("ostrel-monitor");
    const StartOptions parsed = StartOptions::parse(args, QProcessEnvironment());
    EXPECT_EQ(parsed.action, StartOptions::Action::Run) << parsed.text.toStdString();
    return parsed;
  }

  Run start(bool headless, const StartOptions &opts) {
    Watch deviceWatch(device.slavePath(), IN_OPEN | IN_CLOSE);
    Watch otherWatch(other.slavePath(), IN_OPEN | IN_CLOSE);
    Watch folder(dir.path(), IN_MOVED_TO);
    EXPECT_TRUE(deviceWatch.isValid() && otherWatch.isValid() && folder.isValid());
    top.reset();
    monitor.reset();
    if (headless) {
      monitor = std::make_unique<HeadlessMonitor>();
      monitor->load(dir.path(), opts);
      relay = monitor->relay();
    } else {
      top = std::make_unique<Analyse>();
      top->load(dir.path(), opts);
      relay = top->relay();
    }
    for (int round = 0; round < 3; ++round)
      relay->sync();
    Run run;
    run.deviceOpens = deviceWatch.count(IN_OPEN);
    run.otherOpens = otherWatch.count(IN_OPEN);
    for (const char *name : {"COM1", "COM3"})
      run.linksMade += QString(name).repeated(folder.count(IN_MOVED_TO, name));
    run.deviceState = relay->state(Side::Device);
    run.deviceSettings =
        relay->inspect([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); });
    return run;
  }

  void TearDown() override {
    top.reset();
    monitor.reset();
  }

  QTemporaryDir dir;
  TestTty device = TestTty::createPair();
  TestTty other = TestTty::createPair();
  // The monitor of the last start, windowed or not, and its relay.
  std::unique_ptr<Analyse> top;
  std::unique_ptr<HeadlessMonitor> monitor;
  Relay *relay = nullptr;
};

TEST_F(StartOpens, EachSideOpensOnceWithTheSettingsItEndsUpWith) {
  struct Case {
    const char *what;
    bool defaultNamesDevice;
    QStringList args;
    int deviceOpens;
    int otherOpens;
    const char *links;
    const char *settings;
  };
  const Case cases[] = {
      {"Default.CFG names the device", true, {}, 1, 0, "COM1", "4800,O,8,1"},
      {"with --line", true, {"--line", "19200,E,7"}, 1, 0, "COM1", "19200,E,7,1"},
      {"--device names another", true, {"--device", "OTHER"}, 0, 1, "COM1", "4800,O,8,1"},
      {"no Default.CFG, --device",
       false,
       {"--device", "OTHER", "--line", "38400"},
       0,
       1,
       "COM1",
       "38400,N,8,1"},
      {"--virtual names another", true, {"--virtual", "COM3"}, 1, 0, "COM3", "4800,O,8,1"},
  };
  for (const bool headless : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(headless ? "headless: " : "windowed: ") + c.what);
      QFile::remove(dir.path() + "/Default.CFG");
      if (c.defaultNamesDevice)
        writeDefault(true);
      const Run run = start(headless, options(c.args));
      EXPECT_EQ(run.deviceOpens, c.deviceOpens);
      EXPECT_EQ(run.otherOpens, c.otherOpens);
      EXPECT_EQ(run.linksMade, c.links);
      EXPECT_EQ(run.deviceState, PortState::open());
      EXPECT_EQ(run.deviceSettings, c.settings);
    }
  }
}

// Without Default.CFG, or with one that names no device, the COM2 a start
// holds before anything is chosen is no choice of the user's: the device
// side stays closed, without an error, until a port is picked or typed.
TEST_F(StartOpens, APortThatNothingNamesIsNeverOpened) {
  const QString com2 = "/dev/ttyS1";
  for (const bool headless : {false, true}) {
    for (const bool deviceless : {false, true}) {
      SCOPED_TRACE(std::string(headless ? "headless" : "windowed") +
                   (deviceless ? ", Default.CFG without a device" : ", no Default.CFG"));
      QFile::remove(dir.path() + "/Default.CFG");
      if (deviceless)
        writeDefault(false);
      std::unique_ptr<Watch> com2Watch;
      if (QFile::exists(com2))
        com2Watch = std::make_unique<Watch>(com2, IN_OPEN | IN_CLOSE);
      const Run run = start(headless, options({}));
      EXPECT_EQ(run.deviceState, PortState{}) << run.deviceState.reason.toStdString();
      EXPECT_EQ(run.linksMade, "COM1");
      // The application's open and its settings reopen no device either, and
      // the settings saved name none, so that the next start opens none.
      TestTty application = TestTty::openPath(dir.path() + "/COM1");
      ASSERT_TRUE(application.isValid());
      ASSERT_TRUE(application.setBaudAndStopBits(19200, false));
      const auto saved = [&] { return ConfigFile::load(dir.path() + "/Default.CFG"); };
      ASSERT_TRUE(waitFor([&] { return saved() && saved()->fields.value(0) == "19200"; }));
      for (int round = 0; round < 3; ++round)
        relay->sync();
      EXPECT_EQ(saved()->fields.value(ConfigFile::DeviceField), "");
      EXPECT_EQ(relay->state(Side::Device), PortState{});
      if (com2Watch) {
        EXPECT_EQ(com2Watch->count(IN_OPEN), 0);
      }
    }
  }
}

} // namespace
