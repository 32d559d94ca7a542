// What the session recorder makes of a session's reports: the device's
// lines, pauses and the user's own settings, told to a live view.

#include "relay.h"
#include "session.h"
#include "sessionrecorder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/ioctl.h>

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
  // application's, once, after its open.
  emit session.relay()->baudRateChanged(19200);
  events = spy.take();
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0].kind(), RelayEvent::Kind::Open);
  EXPECT_EQ(events[1], RelayEvent::settings(events[1].time(), 19200, 8, RelayEvent::Parity::Odd, 1,
                                            RelayEvent::By::Application));
  emit session.relay()->pausedChanged(Side::Device, true);
  events = spy.take();
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0], RelayEvent::pause(events[0].time(), Side::Device, true));
}

} // namespace
