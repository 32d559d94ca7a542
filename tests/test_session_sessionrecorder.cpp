// What the session recorder makes of a session's reports: the device's
// lines, pauses and the user's own settings, told to a live view.

#include "ptypair.h"
#include "relay.h"
#include "relayengine.h"
#include "session.h"
#include "sessionrecorder.h"
#include "typedopen.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <functional>
#include <optional>
#include <utility>

namespace {

// What a live view was told since the last look.
class Seen {
public:
  explicit Seen(SessionRecorder *recorder) {
    QObject::connect(recorder, &SessionRecorder::eventSeen,
                     [this](const RelayEvent &event) { m_events.append(event); });
  }
  QList<RelayEvent> take() { return std::exchange(m_events, {}); }

private:
  QList<RelayEvent> m_events;
};

// The relay's reports are fed as the relay thread would deliver them; a
// pseudo-terminal has no modem lines to change.
TEST(SessionRecorder, DeviceLinesAreToldOnceForEachChange) {
  Session session;
  SessionRecorder *recorder = session.recorder();
  Seen spy(recorder);
  recorder->setLive(true);
  const quint8 four = RelayEvent::Cts | RelayEvent::Dsr | RelayEvent::Dcd | RelayEvent::Ri;
  struct Step {
    int bits;
    bool told;
    quint8 levels;
  };
  const Step steps[] = {{-1, false, 0},
                        {TIOCM_CTS | TIOCM_CD, true, RelayEvent::Cts | RelayEvent::Dcd},
                        {TIOCM_CTS | TIOCM_CD, false, 0},
                        {TIOCM_CTS | TIOCM_CD | TIOCM_DTR, true, RelayEvent::Cts | RelayEvent::Dcd},
                        {TIOCM_RI, true, RelayEvent::Ri},
                        {-1, false, 0}};
  for (const Step &step : steps) {
    emit session.relay()->modemLinesChanged(step.bits);
    const QList<RelayEvent> events = spy.take();
    ASSERT_EQ(events.size(), step.told ? 1 : 0) << step.bits;
    if (!step.told)
      continue;
    EXPECT_EQ(events[0].kind(), RelayEvent::Kind::Lines);
    EXPECT_EQ(events[0].side(), Side::Device);
    EXPECT_EQ(events[0].presentLines(), four) << "the device's own four lines, never its DTR/RTS";
    EXPECT_EQ(events[0].lineLevels(), step.levels) << step.bits;
  }
  // Nobody listens any more: the watch ends and nothing is told.
  recorder->setLive(false);
  emit session.relay()->modemLinesChanged(TIOCM_DSR);
  EXPECT_TRUE(spy.take().isEmpty());
}

TEST(SessionRecorder, SettingsAreTheUsersOnlyWhenTheApplicationDidNotSetThem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Session session;
  session.setDirectory(dir.path());
  session.setDeviceReplayed(true); // nothing to open here
  SessionRecorder *recorder = session.recorder();
  Seen spy(recorder);
  recorder->setLive(true);
  PortSettings settings = session.settings();
  LineSettings line = settings.line().value();
  line.baudRate = 57600;
  line.parity = LineSettings::Parity::Odd;
  settings.setLine(line);
  session.setSettings(settings);
  session.openDevice();
  QList<RelayEvent> events = spy.take();
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0], RelayEvent::settings(events[0].time(), 57600, 8, RelayEvent::Parity::Odd, 1,
                                            RelayEvent::By::User));
  session.openDevice(); // the same settings again tell nothing new
  EXPECT_TRUE(spy.take().isEmpty());
  // The application's rate, mirrored onto the device side: the
  // application's, once, after its open. Its data bits and parity are not
  // the user's, and a plain pseudo-terminal has not shown them.
  emit session.relay()->baudRateChanged(19200);
  events = spy.take();
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0].kind(), RelayEvent::Kind::Open);
  EXPECT_EQ(events[1], RelayEvent::settings(events[1].time(), 19200, std::nullopt, std::nullopt, 1,
                                            RelayEvent::By::Application));
  emit session.relay()->pausedChanged(Side::Device, true);
  events = spy.take();
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0], RelayEvent::pause(events[0].time(), Side::Device, true));
}

// What an application sets is told as far as the monitor sees it: a plain
// pseudo-terminal (data bits -1) shows the rate, the stop bits and an odd,
// mark or space parity, and reports only what changed (-1 for the rest); an
// attached application reports all. Nothing seen outlives the application.
TEST(SessionRecorder, AnApplicationsSettingsCarryOnlyWhatWasSeen) {
  Session session;
  SessionRecorder *recorder = session.recorder();
  Seen spy(recorder);
  recorder->setLive(true);
  Relay *relay = session.relay();
  using P = RelayEvent::Parity;
  struct Step {
    const char *what;
    std::function<void()> report;
    int baud;
    std::optional<int> data;
    std::optional<P> parity;
    double stop;
  } steps[] = {
      {"7E1 on a pseudo-terminal: even reads as none", [&] { emit relay->baudRateChanged(19200); },
       19200, std::nullopt, std::nullopt, 1},
      {"two stop bits alone", [&] { emit relay->lineSettingsChanged(2, -1, -1); }, 19200,
       std::nullopt, std::nullopt, 2},
      {"odd parity is seen", [&] { emit relay->lineSettingsChanged(-1, 1, -1); }, 19200,
       std::nullopt, P::Odd, 2},
      {"and none is not", [&] { emit relay->lineSettingsChanged(0, 0, -1); }, 19200, std::nullopt,
       std::nullopt, 1},
      {"attached: everything", [&] { emit relay->lineSettingsChanged(0, 2, 7); }, 19200, 7, P::Even,
       1},
      {"attached: a rate", [&] { emit relay->baudRateChanged(9600); }, 9600, 7, P::Even, 1},
      {"the next application on the pseudo-terminal",
       [&] {
         emit relay->applicationOpenClose(false);
         emit relay->baudRateChanged(4800);
       },
       4800, std::nullopt, std::nullopt, 1},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.report();
    QList<RelayEvent> events = spy.take();
    while (!events.isEmpty() && events.first().kind() != RelayEvent::Kind::Settings)
      events.removeFirst(); // the open or close that goes with it
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].describe().toStdString(),
              RelayEvent::settings(0, step.baud, step.data, step.parity, step.stop,
                                   RelayEvent::By::Application)
                  .describe()
                  .toStdString());
    EXPECT_EQ(events[0], RelayEvent::settings(events[0].time(), step.baud, step.data, step.parity,
                                              step.stop, RelayEvent::By::Application));
  }
}

// The relay reports a side's state again when it sets the side up again
// (new settings reopen the device): only a change is told.
TEST(SessionRecorder, ASidesStateIsToldWhenItChanges) {
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  Session session;
  SessionRecorder *recorder = session.recorder();
  Seen spy(recorder);
  recorder->setLive(true);
  Relay *relay = session.relay();
  for (const char *line : {"9600,N,8,1", "19200,N,8,1", "19200,E,7,1"}) {
    relay->command(&RelayEngine::INIT_SERIAL_DIRECT, deviceAt(device.slavePath()), lineOf(line));
    relay->sync();
  }
  emit relay->stateChanged(Side::Device);
  relay->command(&RelayEngine::closeDevice);
  relay->sync();
  relay->markClosed(Side::Device);
  QStringList told;
  for (const RelayEvent &e : spy.take())
    if (e.kind() == RelayEvent::Kind::State)
      told << QString(e.side() == Side::Device ? "device " : "app ") + e.stateName();
  EXPECT_EQ(told, (QStringList{"device open", "device closed"})) << told.join(", ").toStdString();
}

} // namespace
