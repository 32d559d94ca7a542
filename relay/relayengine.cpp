#include "relayengine.h"

#include "attachserver.h"
#include "comm.h"
#include "devicelines.h"
#include "devicewatch.h"
#include "module1.h"
#include "portnames.h"
#include "reconnectbackoff.h"
#include "relaylog.h"
#include "remoteaddress.h"
#include "timeofday.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <sys/ioctl.h>

RelayEngine::RelayEngine(QObject *parent)
    : QObject(parent), m_comm(new Comm(Comm::Role::Device, this)),
      m_vsport(new Comm(Comm::Role::Virtual, this)), m_timerPol(new QTimer(this)),
      m_timerVsp(new QTimer(this)), m_deviceWatch(new DeviceWatch(this)),
      m_retry(new ReconnectBackoff(this)), m_reconnect(new ReconnectBackoff(this)),
      m_lines(new DeviceLines({}, this)), m_attach(new AttachServer(m_lines, this)) {
  m_comm->setObjectName("COMM");
  m_vsport->setObjectName("VSPort");
  m_timerPol->setObjectName("TimerPOL");
  m_timerVsp->setObjectName("TIM_VSPORT");
  for (QTimer *t : {m_timerPol, m_timerVsp}) {
    t->setInterval(1);
    t->setTimerType(Qt::PreciseTimer);
  }
  connect(m_timerPol, &QTimer::timeout, this, &RelayEngine::devicePoll);
  connect(m_timerVsp, &QTimer::timeout, this, &RelayEngine::virtualPoll);
  connect(m_comm, &Comm::dataWaiting, this, &RelayEngine::onDeviceData);
  connect(m_vsport, &Comm::dataWaiting, this, &RelayEngine::onVirtualData);
  // Room again on one side lets the poll of the side that feeds it go on,
  // when that side holds bytes it could not hand on; otherwise its next
  // notification does.
  connect(m_comm, &Comm::outputProgressed, this, [this] {
    if (m_vsport->takenInput() > 0)
      wakeVirtual();
  });
  connect(m_vsport, &Comm::outputProgressed, this, [this] {
    if (m_comm->takenInput() > 0 || !m_held.isEmpty())
      wakeDevice();
  });
  connect(m_vsport, &Comm::OnOpenClose, this, &RelayEngine::onApplicationOpenClose);
  connect(m_comm, &Comm::deviceReady, this, &RelayEngine::onDeviceReady);
  connect(m_comm, &Comm::deviceLost, this, &RelayEngine::onDeviceLost);
  connect(m_deviceWatch, &DeviceWatch::appeared, this, &RelayEngine::onDeviceBack);
  connect(m_retry, &ReconnectBackoff::due, this, &RelayEngine::onDeviceBack);
  connect(m_reconnect, &ReconnectBackoff::due, this, [this] {
    qCDebug(relayLog) << "device side: connecting again to" << m_deviceText;
    INIT_SERIAL_DIRECT(m_deviceText, m_deviceVirtualText, m_deviceSettings);
  });
  connectAttach();
}

// What the pseudo-terminal shows of the application's settings passes the
// attach server, which speaks instead for an application attached whole.
void RelayEngine::connectAttach() {
  m_lines->setPort({[this] { return m_comm->modemLines(); },
                    [this](int line, bool level) {
                      return line == TIOCM_DTR ? m_comm->setDTREnable(level)
                                               : m_comm->setRTSEnable(level);
                    },
                    [this](bool on) { return m_comm->setBreak(on); }});
  m_lines->setDrainCheck([this] {
    return m_vsport->InBufferCount() <= 0 && m_comm->pendingOutput() <= 0 &&
           m_comm->driverOutput() <= 0;
  });
  connect(m_vsport, &Comm::OnBaudRateChange, m_attach, &AttachServer::ptyBaudRateChanged);
  connect(m_vsport, &Comm::OnLineSettingsChange, m_attach, &AttachServer::ptyLineSettingsChanged);
  connect(m_vsport, &Comm::OnOpenClose, m_attach, &AttachServer::applicationOpenClose);
  connect(m_attach, &AttachServer::baudRateChanged, this, &RelayEngine::baudRateChanged);
  connect(m_attach, &AttachServer::lineSettingsChanged, this, &RelayEngine::lineSettingsChanged);
  connect(m_attach, &AttachServer::applicationLines, this, &RelayEngine::applicationLines);
  connect(m_attach, &AttachServer::applicationBreak, this, &RelayEngine::applicationBreak);
  connect(this, &RelayEngine::virtualPortChanged, m_attach,
          [this](const QString &, const QString &slave) { m_attach->setVirtualSlave(slave); });
  connect(this, &RelayEngine::stateChanged, m_lines, [this](Side side, const PortState &state) {
    if (side == Side::Device)
      m_lines->setDeviceOpen(state.kind == PortState::Kind::Open);
  });
  connect(m_lines, &DeviceLines::changed, this, &RelayEngine::modemLinesChanged);
  connect(m_comm, &Comm::modemLinesChanged, m_lines, &DeviceLines::refresh);
}

RelayEngine::~RelayEngine() {
  shutdown();
}

void RelayEngine::setLinkDirectory(const QString &directory) {
  m_vsport->setLinkDirectory(directory);
}

int RelayEngine::portNumber(const QString &text) {
  bool ok = false;
  const int n = Module1::KEEP_DIGITS(text).left(9).toInt(&ok);
  return ok ? n : 0;
}

bool RelayEngine::conflicts(const QString &deviceText, const QString &virtualText) const {
  if (RemoteAddress::isRemote(deviceText))
    return false; // a port on another machine is never this one's virtual port
  if (deviceText == QString(virtualText).remove("COM"))
    return true;
  if (PortNames::isPath(deviceText)) {
    const QString slave = m_vsport->deviceInUse();
    const QString target = QFileInfo(deviceText).canonicalFilePath();
    return !slave.isEmpty() && target == slave;
  }
  const int device = portNumber(deviceText);
  return device != 0 && device == portNumber(virtualText);
}

void RelayEngine::closeDevice() {
  if (m_comm->PortOpen()) {
    m_comm->collectPending();
    if (m_comm->InBufferCount() > 0) {
      const QByteArray waiting = m_comm->Input();
      m_read[0] += waiting.size();
      isPaused(Side::Device) ? hold(waiting) : take(Side::Device, waiting);
    }
    qCDebug(relayLog) << "device side: closing" << m_comm->deviceInUse();
  }
  m_burst.invalidate();
  m_comm->setPortOpen(false);
}

void RelayEngine::closeVirtual() {
  if (m_vsport->PortOpen())
    qCDebug(relayLog) << "virtual side: closing" << m_vsport->linkPath();
  m_vsport->setPortOpen(false);
  emit virtualPortChanged(QString(), QString());
}

bool RelayEngine::openSide(Comm *comm, const QString &boxText, const QString &settings) {
  comm == m_comm ? closeDevice() : closeVirtual();
  const bool isPath =
      comm == m_comm && (PortNames::isPath(boxText) || RemoteAddress::isRemote(boxText));
  comm->setPortPath(isPath ? boxText : QString());
  comm->setCommPort(isPath ? 0 : portNumber(boxText));
  comm->setSettings(settings);
  comm->setOpenFlags(0);
  return comm->setPortOpen(true);
}

void RelayEngine::INIT_SERIAL_DIRECT(const QString &deviceText, const QString &virtualText,
                                     const QString &settings) {
  // Another device asked for: the one that went away is waited for no longer.
  if (deviceText != m_deviceText) {
    stopAwaiting();
    m_reconnect->reset();
  }
  m_reconnect->stop();
  m_deviceText = deviceText;
  m_deviceVirtualText = virtualText;
  m_deviceSettings = settings;
  m_attach->deviceSettings(settings);
  if (conflicts(deviceText, virtualText)) {
    showError(Side::Device, "same port as the virtual side");
    return;
  }
  // A connected remote port takes new settings without a new connection.
  if (m_comm->reconfigureInPlace(deviceText, settings)) {
    qCDebug(relayLog) << "device side: settings" << settings << "for" << m_comm->deviceInUse();
    if (m_comm->isReady() && state(Side::Device) != PortState::open())
      setState(Side::Device, PortState::open());
    return;
  }
  if (!openSide(m_comm, deviceText, settings)) {
    showError(Side::Device, m_comm->lastError());
    awaitDevice();
    return;
  }
  stopAwaiting();
  if (!m_comm->isReady()) {
    qCDebug(relayLog) << "device side: connecting to" << m_comm->deviceInUse() << settings;
    setState(Side::Device, PortState{PortState::Kind::Closed, "connecting"});
    return;
  }
  qCDebug(relayLog) << "device side: opened" << m_comm->deviceInUse() << settings;
  setState(Side::Device, PortState::open());
  wakeDevice();
}

void RelayEngine::onDeviceReady() {
  qCDebug(relayLog) << "device side: opened" << m_comm->deviceInUse() << m_deviceSettings;
  m_reconnect->reset();
  setState(Side::Device, PortState::open());
  wakeDevice();
  wakeVirtual();
}

// The device side shows the loss and its reason. A local device is waited
// for and opened again by itself, with the settings of the moment, when its
// path comes back or, for a node that stays, by trying again; a remote one is
// connected again by itself, after a wait that grows while the server stays
// away. What the application writes meanwhile waits, within the usual bound,
// and goes out first.
void RelayEngine::onDeviceLost(const QString &reason) {
  const QString device = m_comm->deviceInUse();
  const bool remote = m_comm->isRemote();
  qCWarning(relayLog).noquote() << "device side:" << device << "lost:" << reason;
  closeDevice();
  setState(Side::Device, PortState::error(reason));
  if (remote) {
    qCDebug(relayLog) << "device side: connecting again in" << m_reconnect->nextWaitMs() << "ms";
    m_reconnect->schedule();
    return;
  }
  awaitDevice();
}

// Waits for the local device the side could not open or lost: its path
// appearing (or its mode changing) is told by inotify. A path that exists
// but does not open (busy, a driver that hung it up) gives inotify nothing to
// tell, so a serial device node is tried again, less and less often.
void RelayEngine::awaitDevice() {
  const QString device = m_comm->target();
  if (!m_comm->isWaiting() || device.isEmpty() || RemoteAddress::isRemote(device))
    return;
  QString why;
  const bool watching =
      m_deviceWatch->isWatching() && m_deviceWatch->path() == QDir::cleanPath(device);
  if (!watching && !m_deviceWatch->watch(device, &why))
    qCWarning(relayLog).noquote() << "device side: cannot wait for" << device << ":" << why;
  if (!PortNames::isAllowedDevice(device) || m_retry->isScheduled())
    return;
  m_retry->schedule();
}

void RelayEngine::stopAwaiting() {
  m_deviceWatch->stop();
  m_retry->reset();
}

void RelayEngine::onDeviceBack() {
  qCDebug(relayLog) << "device side: trying" << m_comm->target() << "again";
  INIT_SERIAL_DIRECT(m_deviceText, m_deviceVirtualText, m_deviceSettings);
}

QString RelayEngine::awaitedDevice() const {
  return m_deviceWatch->isWatching() ? m_deviceWatch->path() : QString();
}

void RelayEngine::INIT_SERIAL_DIRECT_VSP(const QString &virtualText, const QString &settings) {
  if (!openSide(m_vsport, virtualText, settings)) {
    showError(Side::Virtual, m_vsport->lastError());
    return;
  }
  qCDebug(relayLog) << "virtual side: opened" << m_vsport->linkPath() << "->"
                    << m_vsport->deviceInUse();
  setState(Side::Virtual, PortState::open());
  emit virtualPortChanged(m_vsport->linkPath(), m_vsport->deviceInUse());
  wakeVirtual();
}

void RelayEngine::showError(Side side, const QString &reason) {
  qCWarning(relayLog).noquote() << (side == Side::Device ? "device" : "virtual")
                                << "side: open failed:" << reason;
  // The reason shown is always the latest one.
  if (state(side) != PortState::error(reason))
    setState(side, PortState::error(reason));
}

void RelayEngine::setState(Side side, const PortState &state) {
  m_state[index(side)] = state;
  emit stateChanged(side, state);
}

void RelayEngine::onApplicationOpenClose(bool opened) {
  qCDebug(relayLog) << "virtual side: the application" << (opened ? "opened" : "closed")
                    << "the port";
  setState(Side::Virtual,
           opened ? PortState::open() : PortState{PortState::Kind::ClosedByApplication, {}});
  emit applicationOpenClose(opened);
}

// Shown already by the windows, which asked: nothing to report.
void RelayEngine::markClosed(Side side) {
  m_state[index(side)] = PortState{};
}

// A paused device side is not read at all: what the device sends waits in
// the kernel, which holds the device back, so nothing piles up here however
// long the pause and however many reopens happen during it.
void RelayEngine::setPaused(Side side, bool paused) {
  if (m_paused[index(side)] != paused)
    emit pausedChanged(side, paused);
  m_paused[index(side)] = paused;
  if (side == Side::Device)
    m_comm->setReading(!paused);
  if (!paused)
    side == Side::Device ? wakeDevice() : wakeVirtual();
}

void RelayEngine::send(Side side, const QByteArray &bytes) {
  (side == Side::Device ? m_comm : m_vsport)->Output(bytes);
}

void RelayEngine::flushInputs() {
  m_comm->discardInput();
  m_vsport->discardInput();
}

void RelayEngine::setDtr(bool level) {
  m_comm->setDTREnable(level);
}

void RelayEngine::setRts(bool level) {
  m_comm->setRTSEnable(level);
}

void RelayEngine::startPolling() {
  m_polling = true;
  wakeDevice();
  wakeVirtual();
}

void RelayEngine::stopPolling() {
  m_polling = false;
  m_timerPol->stop();
  m_timerVsp->stop();
}

void RelayEngine::shutdown() {
  stopAwaiting();
  m_reconnect->stop();
  stopPolling();
  closeDevice();
  closeVirtual();
}

// New bytes are looked at when they arrive, not only at the next tick: the
// burst rule's first look at the count happens at once (a burst that repeats
// the remembered count, or that is full, goes out without waiting), and the
// ticks carry on from there. This keeps a round trip short.
void RelayEngine::onDeviceData() {
  if (!m_polling)
    return;
  devicePoll();
  // Ticks are needed only while a burst is still being collected.
  if (m_comm->InBufferCount() > 0)
    wakeDevice();
}

// The virtual side is read whole whenever it is looked at.
void RelayEngine::onVirtualData() {
  if (!m_polling)
    return;
  virtualPoll();
  // What the poll could not take yet waits for the ticks; what the kernel
  // still holds brings another notification.
  if (m_vsport->takenInput() > 0)
    wakeVirtual();
}

void RelayEngine::wakeDevice() {
  if (m_polling && !m_timerPol->isActive())
    m_timerPol->start();
}

void RelayEngine::wakeVirtual() {
  if (m_polling && !m_timerVsp->isActive())
    m_timerVsp->start();
}

// The chunk goes out on the other side at once; the windows get it afterwards.
void RelayEngine::take(Side side, const QByteArray &chunk) {
  (side == Side::Device ? m_vsport : m_comm)->Output(chunk);
  m_inFlight.fetch_add(inFlightCost(chunk.size()));
  emit chunkRelayed(side, chunk, TimeOfDay::now());
}

// Only what was read before the pause began is held: at most what Qt Serial
// Port reads ahead, once, since the side is not read during the pause.
void RelayEngine::hold(const QByteArray &bytes) {
  m_held.append(bytes);
}

bool RelayEngine::roomToward(Side side) const {
  return (side == Side::Device ? m_comm : m_vsport)->pendingOutput() < kMaxQueuedBytes;
}

bool RelayEngine::burstTooLong(qint64 count) const {
  return count >= kBurstMaxBytes || (m_burst.isValid() && m_burst.elapsed() >= kBurstMaxMs);
}

void RelayEngine::devicePoll() {
  if (m_inFlight.load() >= kMaxInFlightBytes)
    return; // the windows are behind: the timer keeps ticking until they catch up
  const bool paused = isPaused(Side::Device);
  if (!paused && !m_held.isEmpty()) {
    // What a pause held across a reopen comes before anything newer.
    take(Side::Device, std::exchange(m_held, QByteArray()));
    return;
  }
  if (state(Side::Device).isError() || paused || m_comm->InBufferCount() <= 0 ||
      !roomToward(Side::Virtual)) {
    // Nothing to collect until new bytes, room, a reopen or the end of a pause wakes the poll.
    m_timerPol->stop();
    m_burst.invalidate();
    return;
  }
  if (!m_burst.isValid())
    m_burst.start();
  const qint64 count = m_comm->InBufferCount();
  if (count == m_lastInCount || burstTooLong(count)) {
    m_burst.invalidate();
    const QByteArray chunk = m_comm->Input();
    m_read[0] += chunk.size();
    take(Side::Device, chunk);
    return;
  }
  m_lastInCount = m_comm->InBufferCount();
}

void RelayEngine::virtualPoll() {
  if (m_inFlight.load() >= kMaxInFlightBytes)
    return;
  if (!m_vsport->PortOpen() || !roomToward(Side::Device)) {
    m_timerVsp->stop();
    return;
  }
  const QByteArray chunk = m_vsport->Input();
  if (chunk.isEmpty()) {
    m_timerVsp->stop();
    return;
  }
  m_read[1] += chunk.size();
  if (!isPaused(Side::Virtual))
    take(Side::Virtual, chunk);
}
