#include "sessionrecorder.h"

#include "epochclock.h"
#include "recordingwriter.h"
#include "relay.h"
#include "session.h"
#include "trafficpipeline.h"

#include <sys/ioctl.h>

namespace {

// The device's own lines; its DTR and RTS are the monitor's doing, told as
// the application's when an attached application sets them.
constexpr quint8 kDeviceLines =
    RelayEvent::Cts | RelayEvent::Dsr | RelayEvent::Dcd | RelayEvent::Ri;

double stopValue(LineSettings::StopBits stop) {
  switch (stop) {
  case LineSettings::StopBits::One:
    return 1;
  case LineSettings::StopBits::OneAndHalf:
    return 1.5;
  case LineSettings::StopBits::Two:
    return 2;
  }
  return 1;
}

} // namespace

SessionRecorder::SessionRecorder(Session *session, QObject *parent)
    : QObject(parent), m_session(session), m_writer(new RecordingWriter(this)) {
  m_app = m_recorded = session->settings().line().value_or(LineSettings{});
  connect(m_writer, &RecordingWriter::failed, this, [this](const QString &reason) {
    updateLineWatch();
    emit recordingChanged(false);
    emit failed(reason);
  });
  connectRelay();
}

SessionRecorder::~SessionRecorder() {
  stop();
}

void SessionRecorder::connectRelay() {
  Relay *relay = m_session->relay();
  connect(relay, &Relay::chunkRelayed, this, &SessionRecorder::onChunk);
  connect(relay, &Relay::applicationOpenClose, this, &SessionRecorder::onOpenClose);
  connect(relay, &Relay::baudRateChanged, this, &SessionRecorder::onAppBaud);
  connect(relay, &Relay::lineSettingsChanged, this, &SessionRecorder::onAppLine);
  connect(relay, &Relay::applicationLines, this, &SessionRecorder::onApplicationLines);
  connect(relay, &Relay::applicationBreak, this, [this](bool on) {
    byApplication();
    put(RelayEvent::breakSignal(relayTime(), on));
  });
  connect(relay, &Relay::pausedChanged, this,
          [this](Side side, bool on) { put(RelayEvent::pause(relayTime(), side, on)); });
  connect(relay, &Relay::stateChanged, this, &SessionRecorder::onState);
  connect(m_session, &Session::settingsUsed, this, &SessionRecorder::onSettingsUsed);
  TrafficPipeline *pipeline = m_session->pipeline();
  connect(pipeline, &TrafficPipeline::captureOnChanged, this, [this, pipeline](bool on) {
    put(RelayEvent::capture(EpochClock::nowMicros(), on, on ? pipeline->capturePath() : QString()));
  });
}

bool SessionRecorder::start(const QString &path) {
  stop();
  // What the relay took before this moment is handed over first, while
  // nothing records: a recording holds nothing older than its header.
  Relay *relay = m_session->relay();
  relay->sync();
  const PortSettings &settings = m_session->settings();
  m_recorded = settings.line().value_or(m_recorded);
  const RecordingWriter::Header header{OSTREL_VERSION, settings.device, settings.virtualPort,
                                       settings.settingsString()};
  const qint64 now = EpochClock::nowMicros();
  if (!m_writer->start(path, header, now))
    return false;
  // The sides' states at the start, so the file tells them without the
  // reports that came before it.
  for (Side side : {Side::Device, Side::Virtual}) {
    m_told[side == Side::Device ? 0 : 1] = relay->state(side);
    m_writer->writeEvent(RelayEvent::portState(now, side, relay->state(side)));
  }
  updateLineWatch();
  emit recordingChanged(true);
  return true;
}

void SessionRecorder::stop() {
  if (!m_writer->isOn())
    return;
  m_writer->stop();
  updateLineWatch();
  emit recordingChanged(false);
}

bool SessionRecorder::isOn() const {
  return m_writer->isOn();
}

QString SessionRecorder::path() const {
  return m_writer->path();
}

QString SessionRecorder::error() const {
  return m_writer->error();
}

void SessionRecorder::setLive(bool live) {
  m_live = live;
  updateLineWatch();
}

bool SessionRecorder::active() const {
  return m_live || m_writer->isOn();
}

// The relay watches the device's lines only while someone listens, so an
// idle monitor does not wake for them.
void SessionRecorder::updateLineWatch() {
  if (active() && !m_lineWatch) {
    m_deviceLines = -1;
    m_lineWatch = true;
    connect(m_session->relay(), &Relay::modemLinesChanged, this, &SessionRecorder::onDeviceLines);
  } else if (!active() && m_lineWatch) {
    // Not by the connection's handle: the relay's notice of the disconnect
    // would then run under Qt's lock and ask it again.
    m_lineWatch = false;
    disconnect(m_session->relay(), &Relay::modemLinesChanged, this,
               &SessionRecorder::onDeviceLines);
  }
}

void SessionRecorder::recordPlayed(const QByteArray &bytes, qint64 time) {
  if (m_writer->isOn())
    m_writer->writeData(Side::Device, bytes, time);
  if (m_live)
    emit chunkSeen(Side::Device, bytes, time);
}

void SessionRecorder::onChunk(Side side, const QByteArray &bytes, qint64 takenAt) {
  if (!active())
    return;
  const qint64 time = EpochClock::fromTimeOfDay(takenAt, EpochClock::nowMicros());
  if (m_writer->isOn())
    m_writer->writeData(side, bytes, time);
  if (m_live)
    emit chunkSeen(side, bytes, time);
}

void SessionRecorder::put(const RelayEvent &event) {
  if (m_writer->isOn())
    m_writer->writeEvent(event);
  if (m_live)
    emit eventSeen(event);
}

qint64 SessionRecorder::relayTime() const {
  return m_session->relay()->eventTime();
}

// The relay reports a side's state again when it sets a side up again
// without its state changing (a reopen for new settings, say).
void SessionRecorder::onState(Side side) {
  const PortState &state = m_session->relay()->state(side);
  std::optional<PortState> &told = m_told[side == Side::Device ? 0 : 1];
  if (told == state)
    return;
  told = state;
  put(RelayEvent::portState(relayTime(), side, state));
}

RelayEvent SessionRecorder::settingsEvent(qint64 time, const LineSettings &line,
                                          RelayEvent::By by) const {
  const bool byApp = by == RelayEvent::By::Application;
  return RelayEvent::settings(
      time, line.baudRate, !byApp || m_appDataSeen ? std::optional(line.dataBits) : std::nullopt,
      !byApp || m_appParitySeen ? std::optional(RelayEvent::Parity(line.parity)) : std::nullopt,
      stopValue(line.stopBits), by);
}

void SessionRecorder::putAppSettings() {
  m_recorded = m_app;
  put(settingsEvent(relayTime(), m_app, RelayEvent::By::Application));
}

// What one application set says nothing of the next one's.
void SessionRecorder::onOpenClose(bool opened) {
  if (opened && m_appOpen)
    return;
  m_appOpen = opened;
  if (!opened)
    m_appDataSeen = m_appParitySeen = false;
  put(opened ? RelayEvent::open(relayTime()) : RelayEvent::close(relayTime()));
}

// The relay watches the open and the settings of the pseudo-terminal apart
// and may see an application's settings before its open; only an
// application that has the port open sets anything, so the open comes first.
void SessionRecorder::byApplication() {
  onOpenClose(true);
}

// A hang-up (rate zero) is no setting.
void SessionRecorder::onAppBaud(int baudRate) {
  if (baudRate <= 0)
    return;
  byApplication();
  m_app.baudRate = baudRate;
  putAppSettings();
}

// An attached application reports all its settings; a plain pseudo-terminal
// never its data bits, and reports what changed alone (-1 for the rest).
// Its parity reads as none for none and for even alike: only odd, mark and
// space are seen.
void SessionRecorder::onAppLine(int stopBits, int parity, int dataBits) {
  byApplication();
  const bool attached = dataBits >= 5 && dataBits <= 8;
  if (parity >= 0 && parity <= int(LineSettings::Parity::Space)) {
    m_app.parity = LineSettings::Parity(parity);
    m_appParitySeen = attached || m_app.parity != LineSettings::Parity::None;
  }
  if (attached) {
    m_app.dataBits = dataBits;
    m_appDataSeen = true;
  }
  if (stopBits >= 0)
    m_app.stopBits = stopBits == 2   ? LineSettings::StopBits::Two
                     : stopBits == 1 ? LineSettings::StopBits::OneAndHalf
                                     : LineSettings::StopBits::One;
  putAppSettings();
}

// The device side is opened with the session's settings: when they are not
// what the application set, the user chose them.
void SessionRecorder::onSettingsUsed(bool byApplication) {
  const std::optional<LineSettings> line = m_session->settings().line();
  if (byApplication || !line || *line == m_recorded)
    return;
  // The application's settings seen so far are no longer the ones in force.
  m_recorded = m_app = *line;
  m_appDataSeen = m_appParitySeen = false;
  put(settingsEvent(EpochClock::nowMicros(), *line, RelayEvent::By::User));
}

void SessionRecorder::onDeviceLines(int bits) {
  if (bits < 0 || bits == m_deviceLines)
    return;
  m_deviceLines = bits;
  put(RelayEvent::linesFromModemBits(relayTime(), Side::Device, kDeviceLines, bits));
}

void SessionRecorder::onApplicationLines(int touched, int levels) {
  byApplication();
  quint8 present = 0;
  if (touched & TIOCM_DTR)
    present |= RelayEvent::Dtr;
  if (touched & TIOCM_RTS)
    present |= RelayEvent::Rts;
  put(RelayEvent::linesFromModemBits(relayTime(), Side::Virtual, present, levels));
}
