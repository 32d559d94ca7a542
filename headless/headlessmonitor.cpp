#include "headlessmonitor.h"

#include "relay.h"
#include "replaydevice.h"
#include "sessionrecorder.h"
#include "sidestatelog.h"
#include "startoptions.h"
#include "trafficpipeline.h"

#include <cstdio>

HeadlessMonitor::HeadlessMonitor(QObject *parent) : QObject(parent), m_session(new Session(this)) {
  connect(m_session, &Session::unloaded, this, &HeadlessMonitor::unloaded);
  connect(m_session->recorder(), &SessionRecorder::failed, this, [](const QString &reason) {
    std::fprintf(stderr, "ostrel-monitor: the recording has stopped: %s\n", qPrintable(reason));
    std::fflush(stderr);
  });
  connect(pipeline(), &TrafficPipeline::captureFailed, this, [](const QString &reason) {
    std::fprintf(stderr, "ostrel-monitor: the capture has stopped: %s\n", qPrintable(reason));
    std::fflush(stderr);
  });
}

HeadlessMonitor::~HeadlessMonitor() {
  if (!m_session->isUnloading())
    m_session->unload();
}

void HeadlessMonitor::load(const QString &directory) {
  load(directory, StartOptions{});
}

void HeadlessMonitor::load(const QString &directory, const StartOptions &options) {
  m_session->beginStart();
  m_session->setDirectory(directory);
  m_session->loadConfig(Session::kDefaultName);
  PortSettings settings = m_session->settings();
  if (!options.device.isEmpty()) {
    settings.device = options.device;
    m_session->nameDevice();
  }
  if (!options.virtualPort.isEmpty())
    settings.virtualPort = options.virtualPort;
  if (options.line)
    settings.setLine(*options.line);
  m_session->setSettings(settings);
  m_toldSettings = settings.settingsString();
  if (!options.table.isEmpty())
    m_session->useTable(options.table);
  m_session->setDeviceReplayed(!options.replay.isEmpty());
  m_session->start();
}

// Without a label or tooltip to look at, each side's state and what the
// application does go to stderr; a start that is refused says nothing of
// ports it is about to close again.
void HeadlessMonitor::startTelling() {
  if (m_log)
    return;
  m_log = new SideStateLog(relay(), nullptr, this);
  connect(relay(), &Relay::virtualLinkChanged, this, &HeadlessMonitor::announceLink);
  connect(m_session, &Session::settingsMirrored, this, &HeadlessMonitor::tellSettings);
  announceLink();
  if (!m_session->isDeviceNamed())
    m_log->tell("device side: no device port named (--device PORT, or the device field of "
                "Default.CFG): nothing is opened");
}

// An application that sets the line at each open is told once per change.
void HeadlessMonitor::tellSettings() {
  const QString line = m_session->settings().settingsString();
  if (line == m_toldSettings)
    return;
  m_toldSettings = line;
  m_log->tell("virtual side: the application set the line to " + line);
}

bool HeadlessMonitor::startCapture(const QString &name) {
  // Without a window nobody would see that the file could not be opened.
  return m_session->startCapture(name) && m_session->captureError().isEmpty();
}

// Without a window to read it from, the place to point an application at
// is said once on stderr, and again whenever it changes.
void HeadlessMonitor::announceLink() {
  const QString link = relay()->virtualLink();
  if (link.isEmpty() || link == m_announced)
    return;
  m_announced = link;
  std::fprintf(stderr, "ostrel-monitor: virtual port at %s\n", qPrintable(link));
  std::fflush(stderr);
}

bool HeadlessMonitor::startRecording(const QString &path) {
  return m_session->recorder()->start(path);
}

QString HeadlessMonitor::recordError() const {
  return m_session->recorder()->error();
}

bool HeadlessMonitor::startReplay(const QString &path, double speed, QString *error) {
  ReplayScript script(path, speed);
  if (!script.error().isEmpty()) {
    if (error)
      *error = script.error();
    return false;
  }
  // Lines of the recording that take no part are told once, before it plays.
  if (const QString note = script.note(); !note.isEmpty()) {
    std::fprintf(stderr, "ostrel-monitor: replay: %s\n", qPrintable(note));
    std::fflush(stderr);
  }
  m_replay = new ReplayDevice(relay(), std::move(script), this);
  // What the virtual port is given while no application holds it is lost.
  connect(relay(), &Relay::applicationOpenClose, m_replay, [this](bool opened) {
    if (opened && !m_replay->isRunning())
      m_replay->start();
  });
  connect(m_replay, &ReplayDevice::played, m_session->recorder(), &SessionRecorder::recordPlayed);
  connect(m_replay, &ReplayDevice::mismatch, this,
          [](const QByteArray &came, const QByteArray &expected) {
            std::fprintf(stderr, "ostrel-monitor: replay: %s\n",
                         qPrintable(ReplayDevice::describe(came, expected)));
            std::fflush(stderr);
          });
  return true;
}
