#include "relayengine.h"

#include "attachserver.h"
#include "devicelines.h"
#include "deviceside.h"
#include "relaylog.h"
#include "timeofday.h"
#include "virtualport.h"

#include <QTimer>

#include <sys/ioctl.h>

RelayEngine::RelayEngine(QObject *parent)
    : QObject(parent), m_device(new DeviceSide(this)), m_virtual(new VirtualPort(this)),
      m_timerPol(new QTimer(this)), m_timerVsp(new QTimer(this)),
      m_lines(new DeviceLines({}, this)), m_attach(new AttachServer(m_lines, this)) {
  m_device->setObjectName("COMM");
  m_virtual->setObjectName("VSPort");
  m_timerPol->setObjectName("TimerPOL");
  m_timerVsp->setObjectName("TIM_VSPORT");
  for (QTimer *t : {m_timerPol, m_timerVsp}) {
    t->setInterval(1);
    t->setTimerType(Qt::PreciseTimer);
  }
  connect(m_timerPol, &QTimer::timeout, this, &RelayEngine::devicePoll);
  connect(m_timerVsp, &QTimer::timeout, this, &RelayEngine::virtualPoll);
  connect(m_device, &DeviceSide::dataWaiting, this, &RelayEngine::onDeviceData);
  connect(m_virtual, &VirtualPort::readyRead, this, &RelayEngine::onVirtualData);
  connect(m_virtual, &VirtualPort::lookDone, this, &RelayEngine::endLook);
  // Room again on one side lets the poll of the side that feeds it go on,
  // when that side holds bytes it could not hand on; otherwise its next
  // notification does.
  connect(m_device, &DeviceSide::outputProgressed, this, [this] {
    if (m_virtual->bytesTaken() > 0)
      wakeVirtual();
  });
  connect(m_virtual, &VirtualPort::writeProgressed, this, [this] {
    if (m_device->bytesTaken() > 0 || !m_held.isEmpty())
      wakeDevice();
  });
  connect(m_virtual, &VirtualPort::openClose, this, &RelayEngine::onApplicationOpenClose);
  connect(m_device, &DeviceSide::stateChanged, this,
          [this](const PortState &state) { emit stateChanged(Side::Device, state); });
  // What the device received and nobody read yet is handed on before it closes.
  connect(m_device, &DeviceSide::closing, this, &RelayEngine::collectDevice);
  connect(m_device, &DeviceSide::opened, this, [this] {
    wakeDevice();
    wakeVirtual();
  });
  connectAttach();
}

// What the pseudo-terminal shows of the application's settings passes the
// attach server, which speaks instead for an application attached whole.
void RelayEngine::connectAttach() {
  m_lines->setPort({[this] { return m_device->modemLines(); },
                    [this](int line, bool level) {
                      return line == TIOCM_DTR ? m_device->setDtr(level) : m_device->setRts(level);
                    },
                    [this](bool on) { return m_device->setBreak(on); }});
  m_lines->setDrainCheck([this] {
    return m_virtual->bytesWaiting() <= 0 && m_device->pendingOutput() <= 0 &&
           m_device->driverOutput() <= 0;
  });
  connect(m_virtual, &VirtualPort::baudRateChanged, m_attach, &AttachServer::ptyBaudRateChanged);
  connect(m_virtual, &VirtualPort::lineSettingsChanged, m_attach,
          &AttachServer::ptyLineSettingsChanged);
  connect(m_virtual, &VirtualPort::openClose, m_attach, &AttachServer::applicationOpenClose);
  // What the application does comes after the device's bytes it already has.
  connect(m_attach, &AttachServer::baudRateChanged, this, [this](int baud) {
    endBurst();
    emit baudRateChanged(baud);
  });
  connect(m_attach, &AttachServer::lineSettingsChanged, this,
          [this](int stop, int parity, int data) {
            endBurst();
            emit lineSettingsChanged(stop, parity, data);
          });
  connect(m_attach, &AttachServer::applicationLines, this, [this](int touched, int levels) {
    endBurst();
    emit applicationLines(touched, levels);
  });
  connect(m_attach, &AttachServer::applicationBreak, this, [this](bool on) {
    endBurst();
    emit applicationBreak(on);
  });
  connect(this, &RelayEngine::virtualPortChanged, m_attach,
          [this](const QString &, const QString &slave) { m_attach->setVirtualSlave(slave); });
  connect(this, &RelayEngine::stateChanged, m_lines, [this](Side side, const PortState &state) {
    if (side == Side::Device)
      m_lines->setDeviceOpen(state.kind == PortState::Kind::Open);
  });
  connect(m_lines, &DeviceLines::changed, this, &RelayEngine::modemLinesChanged);
  connect(m_device, &DeviceSide::modemLinesChanged, m_lines, &DeviceLines::refresh);
}

RelayEngine::~RelayEngine() {
  shutdown();
}

void RelayEngine::setLinkDirectory(const QString &directory) {
  m_linkDirectory = directory;
}

const PortState &RelayEngine::state(Side side) const {
  return side == Side::Device ? m_device->state() : m_virtualState;
}

void RelayEngine::closeDevice() {
  m_device->close();
  endBurst();
}

// What the device side received and the poll has not taken yet is handed
// on, or kept for the end of a pause, so a reopen loses nothing.
void RelayEngine::collectDevice() {
  endBurst();
  m_device->collectPending();
  if (m_device->bytesWaiting() > 0) {
    const QByteArray waiting = m_device->readAll();
    m_read[0] += waiting.size();
    isPaused(Side::Device) ? hold(waiting) : take(Side::Device, waiting);
  }
}

void RelayEngine::closeVirtual() {
  endLook();
  if (m_virtual->isOpen())
    qCDebug(relayLog) << "virtual side: closing" << m_virtual->linkPath();
  m_virtual->close();
  emit virtualPortChanged(QString(), QString());
}

void RelayEngine::INIT_SERIAL_DIRECT(const PortAddress &device, const LineChoice &line) {
  // Settings it cannot take end the open, as the device would not run with them.
  if (!line.settings) {
    closeDevice();
    m_device->refuse(device, line.refusal());
    return;
  }
  m_attach->deviceSettings(*line.settings);
  m_device->open(device, *line.settings);
}

void RelayEngine::refuseDevice(const PortAddress &device, const QString &reason) {
  m_device->refuse(device, reason);
}

QString RelayEngine::awaitedDevice() const {
  return m_device->awaitedPath();
}

// The reason the virtual side does not open; empty when it opened.
QString RelayEngine::openVirtualPort(int number, const LineChoice &line) {
  if (!line.settings)
    return line.refusal();
  if (number < 1)
    return "no port number";
  if (m_linkDirectory.isEmpty())
    return "no configuration folder";
  if (!m_virtual->open(m_linkDirectory + "COM" + QString::number(number), *line.settings))
    return m_virtual->lastError();
  return {};
}

void RelayEngine::INIT_SERIAL_DIRECT_VSP(int number, const LineChoice &line) {
  closeVirtual();
  if (const QString why = openVirtualPort(number, line); !why.isEmpty()) {
    // The state carries the reason to the label's tooltip and to stderr
    // without windows; the log keeps it for whoever asks for more.
    qCInfo(relayLog).noquote() << "virtual side: open failed:" << why;
    // The reason shown is always the latest one.
    if (m_virtualState != PortState::error(why))
      setVirtualState(PortState::error(why));
    return;
  }
  qCDebug(relayLog) << "virtual side: opened" << m_virtual->linkPath() << "->"
                    << m_virtual->slavePath();
  setVirtualState(PortState::open());
  emit virtualPortChanged(m_virtual->linkPath(), m_virtual->slavePath());
  wakeVirtual();
}

void RelayEngine::setVirtualState(const PortState &state) {
  m_virtualState = state;
  emit stateChanged(Side::Virtual, state);
}

void RelayEngine::onApplicationOpenClose(bool opened) {
  qCDebug(relayLog) << "virtual side: the application" << (opened ? "opened" : "closed")
                    << "the port";
  endBurst();
  setVirtualState(opened ? PortState::open() : PortState{PortState::Kind::ClosedByApplication, {}});
  emit applicationOpenClose(opened);
}

// Shown already by the windows, which asked: nothing to report.
void RelayEngine::markClosed(Side side) {
  if (side == Side::Device)
    m_device->markClosed();
  else
    m_virtualState = PortState{};
}

// A paused device side is not read at all: what the device sends waits in
// the kernel, which holds the device back, so nothing piles up here however
// long the pause and however many reopens happen during it.
void RelayEngine::setPaused(Side side, bool paused) {
  // What the device sent before the pause is shown before the pause is told.
  if (side == Side::Device && paused)
    endBurst();
  if (m_paused[index(side)] != paused)
    emit pausedChanged(side, paused);
  m_paused[index(side)] = paused;
  if (side == Side::Device)
    m_device->setReading(!paused);
  if (!paused)
    side == Side::Device ? wakeDevice() : wakeVirtual();
}

void RelayEngine::send(Side side, const QByteArray &bytes) {
  if (side == Side::Device)
    m_device->write(bytes);
  else
    m_virtual->write(bytes);
}

void RelayEngine::flushInputs() {
  endBurst();
  m_device->discardInput();
  m_virtual->readAll();
}

void RelayEngine::setDtr(bool level) {
  m_device->setDtr(level);
}

void RelayEngine::setRts(bool level) {
  m_device->setRts(level);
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
  stopPolling();
  m_device->stop();
  endBurst();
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
  if (m_device->bytesWaiting() > 0 || !m_burstBytes.isEmpty())
    wakeDevice();
}

// The virtual side is read whole whenever it is looked at.
void RelayEngine::onVirtualData() {
  if (!m_polling)
    return;
  virtualPoll();
  // What the poll could not take yet waits for the ticks; what the kernel
  // still holds brings another notification.
  if (m_virtual->bytesTaken() > 0)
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
  send(otherSide(side), chunk);
  deliver(side, chunk);
}

void RelayEngine::deliver(Side side, const QByteArray &chunk) {
  m_inFlight.fetch_add(inFlightCost(chunk.size()));
  emit chunkRelayed(side, chunk, TimeOfDay::now());
}

// The device's bytes of a burst went to the application as they came; the
// windows get them as the one chunk the burst makes, now that it is over. A
// small burst is copied out, so that it does not hold the room a long one
// grew while it travels on to the windows, and the room is kept for the next.
void RelayEngine::endBurst() {
  m_burst.invalidate();
  if (m_burstBytes.isEmpty())
    return;
  if (m_burstBytes.size() * 2 >= m_burstBytes.capacity()) {
    deliver(Side::Device, std::exchange(m_burstBytes, QByteArray()));
    return;
  }
  const QByteArray chunk(m_burstBytes.constData(), m_burstBytes.size());
  m_burstBytes.resize(0);
  deliver(Side::Device, chunk);
}

// Only what was read before the pause began is held: at most what Qt Serial
// Port reads ahead, once, since the side is not read during the pause.
void RelayEngine::hold(const QByteArray &bytes) {
  m_held.append(bytes);
}

bool RelayEngine::roomToward(Side side) const {
  const qint64 pending =
      side == Side::Device ? m_device->pendingOutput() : m_virtual->pendingWrite();
  return pending < kMaxQueuedBytes;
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
  if (state(Side::Device).isError() || paused || m_device->bytesWaiting() <= 0 ||
      !roomToward(Side::Virtual)) {
    // Nothing to collect until new bytes, room, a reopen or the end of a pause wakes the poll.
    m_timerPol->stop();
    endBurst();
    return;
  }
  if (!m_burst.isValid())
    m_burst.start();
  // The burst's count is what it brought so far, forwarded or still waiting.
  const qint64 count = m_burstBytes.size() + m_device->bytesWaiting();
  const bool over = count == m_lastInCount || burstTooLong(count);
  // Forwarded at every look, so that an answer inside a long burst does not
  // wait for the burst's end; only the windows' chunk waits for that.
  const qsizetype at = m_burstBytes.size();
  m_device->readInto(m_burstBytes);
  m_read[0] += m_burstBytes.size() - at;
  forwardBurstFrom(at);
  if (over)
    endBurst();
  else
    m_lastInCount = m_burstBytes.size() + m_device->bytesWaiting();
}

// The burst's new bytes go to the application straight from the burst. A
// port that no application holds looks for an open before it writes, and
// telling the open ends the burst: the new bytes are kept aside meanwhile,
// so that the windows get them after the open, the order they crossed in.
void RelayEngine::forwardBurstFrom(qsizetype from) {
  if (m_virtual->applicationHasOpen()) {
    m_virtual->write(QByteArrayView(m_burstBytes).sliced(from));
    return;
  }
  const QByteArray fresh = m_burstBytes.sliced(from);
  m_burstBytes.truncate(from);
  m_virtual->write(fresh);
  m_burstBytes.append(fresh);
}

void RelayEngine::virtualPoll() {
  if (m_inFlight.load() >= kMaxInFlightBytes)
    return;
  if (!m_virtual->isOpen() || !roomToward(Side::Device)) {
    m_timerVsp->stop();
    return;
  }
  const QByteArrayView fresh = m_virtual->fresh();
  if (fresh.isEmpty()) {
    m_timerVsp->stop();
    return;
  }
  m_read[1] += fresh.size();
  // What the device sent before this already reached the application: the
  // windows are told it first, so they show the conversation in the order
  // it crossed the relay.
  endBurst();
  if (isPaused(Side::Virtual)) {
    m_virtual->dropFresh();
    return;
  }
  // Handed on before it is written, so what the write sets off sees the port
  // as read; the bytes stay where they are until the look ends.
  m_virtual->handOn();
  m_device->write(fresh);
  if (!m_virtual->isLooking())
    endLook();
}

// The application's bytes of one look at the virtual side were forwarded
// read by read; the windows get them as one chunk.
void RelayEngine::endLook() {
  const QByteArray look = m_virtual->takeHanded();
  if (!look.isEmpty())
    deliver(Side::Virtual, look);
}
