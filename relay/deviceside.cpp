#include "deviceside.h"

#include "devicewatch.h"
#include "localserialport.h"
#include "reconnectbackoff.h"
#include "relaylog.h"
#include "rfc2217port.h"

#include <QDir>

DeviceSide::DeviceSide(QObject *parent)
    : QObject(parent), m_local(new LocalSerialPort(this)), m_remote(new Rfc2217Port(this)),
      m_watch(new DeviceWatch(this)), m_backoff(new ReconnectBackoff(this)) {
  connectPort(m_local);
  connectPort(m_remote);
  const auto tryAgain = [this] {
    qCDebug(relayLog) << "device side: trying" << m_address.target() << "again";
    open(m_address, m_settings);
  };
  connect(m_watch, &DeviceWatch::appeared, this, tryAgain);
  connect(m_backoff, &ReconnectBackoff::due, this, tryAgain);
}

DeviceSide::~DeviceSide() {
  stop();
}

DevicePort *DeviceSide::portFor(const PortAddress &address) const {
  return address.isRemote() ? m_remote : m_local;
}

// Only the port in use speaks for the side.
void DeviceSide::connectPort(DevicePort *port) {
  const auto current = [this, port] { return port == m_port; };
  connect(port, &DevicePort::readyRead, this, [this, current] {
    if (current())
      emit dataWaiting();
  });
  connect(port, &DevicePort::writeProgressed, this, [this, current] {
    if (current())
      emit outputProgressed();
  });
  connect(port, &DevicePort::modemLinesChanged, this, [this, current](int lines) {
    if (current())
      emit modemLinesChanged(lines);
  });
  connect(port, &DevicePort::ready, this, [this, current] {
    if (current())
      onReady();
  });
  connect(port, &DevicePort::lost, this,
          [this, port](const QString &reason) { onLost(port, reason); });
}

void DeviceSide::open(const PortAddress &address, const LineSettings &settings) {
  // Another device asked for: the one that went away is waited for no longer.
  if (address != m_address) {
    stopWaiting();
    m_backoff->reset();
  }
  m_backoff->stop();
  m_address = address;
  m_settings = settings;
  // A connected remote port takes new settings without a new connection.
  if (isOpen() && m_port->device() == address.target() && m_port->reconfigure(settings)) {
    qCDebug(relayLog) << "device side: new settings for" << deviceInUse();
    if (m_port->isReady() && m_state != PortState::open())
      setState(PortState::open());
    return;
  }
  openPort();
}

void DeviceSide::openPort() {
  close();
  const QString target = m_address.target();
  // What waits is meant for one device: another one chosen never gets it.
  if (target != m_queueFor) {
    dropQueue("another device was chosen instead of " + m_queueFor);
    m_queueFor = target;
  }
  m_port = portFor(m_address);
  m_port->setReading(m_reading);
  if (!m_port->open(m_address, m_settings)) {
    showError(m_port->reason());
    await();
    return;
  }
  // What waited for the device goes out first, in order.
  m_port->write(std::exchange(m_queue, QByteArray()));
  m_waiting = false;
  m_watch->stop();
  if (!m_port->isReady()) {
    qCDebug(relayLog) << "device side: connecting to" << deviceInUse();
    setState(PortState{PortState::Kind::Closed, "connecting"});
    return;
  }
  onReady();
}

void DeviceSide::onReady() {
  qCDebug(relayLog) << "device side: opened" << deviceInUse();
  m_backoff->reset();
  setState(PortState::open());
  emit opened();
}

void DeviceSide::onLost(DevicePort *port, const QString &reason) {
  if (port != m_port)
    return;
  // The state carries the reason to the tooltip and, without windows, to
  // stderr; the log tells it again only to whoever asks for more.
  qCInfo(relayLog).noquote() << "device side:" << port->device() << "lost:" << reason;
  close();
  setState(PortState::error(reason));
  await();
}

// A device that is away (not plugged in yet, gone, busy, not yet opened to
// the user, a server that went) is waited for, and so is what is sent to it
// meanwhile. A path coming back (or its mode changing) is told by inotify;
// what gives inotify nothing to tell is tried again, less and less often.
void DeviceSide::await() {
  const QString target = m_address.target();
  m_waiting = !target.isEmpty();
  if (!m_waiting) {
    dropQueue("the device side did not open");
    return;
  }
  qCDebug(relayLog) << "device side: waiting for" << target << "- keeping" << pendingOutput()
                    << "bytes";
  if (m_address.isPath() &&
      !(m_watch->isWatching() && m_watch->path() == QDir::cleanPath(target))) {
    QString why;
    if (!m_watch->watch(target, &why))
      qCWarning(relayLog).noquote() << "device side: cannot wait for" << target << ":" << why;
  }
  if (m_port->worthRetrying(m_address) && !m_backoff->isScheduled()) {
    qCDebug(relayLog) << "device side: trying again in" << m_backoff->nextWaitMs() << "ms";
    m_backoff->schedule();
  }
}

void DeviceSide::stopWaiting() {
  m_watch->stop();
  m_backoff->reset();
}

void DeviceSide::close() {
  if (!m_port)
    return;
  if (m_port->isOpen() || m_port->state() == DevicePort::State::Lost) {
    qCDebug(relayLog) << "device side: closing" << m_port->device();
    emit closing();
  }
  m_queue.prepend(m_port->close());
}

void DeviceSide::stop() {
  stopWaiting();
  close();
}

// A choice that cannot open is a choice all the same: the device waited for
// is not opened by itself any more, and what waited for it is dropped, as
// when another device opens. Until the next choice, what the application
// writes has no device to go to.
void DeviceSide::refuse(const PortAddress &address, const QString &reason) {
  stopWaiting();
  m_waiting = false;
  m_address = address;
  dropQueue("a refused choice ended the wait for " + m_queueFor);
  showError(reason);
}

void DeviceSide::showError(const QString &reason) {
  qCInfo(relayLog).noquote() << "device side: open failed:" << reason;
  // The reason shown is always the latest one.
  if (m_state != PortState::error(reason))
    setState(PortState::error(reason));
}

void DeviceSide::setState(const PortState &state) {
  m_state = state;
  emit stateChanged(state);
}

// The room freed lets an application that was held back go on.
void DeviceSide::dropQueue(const QString &why) {
  const qint64 dropped = std::exchange(m_queue, QByteArray()).size();
  if (dropped <= 0)
    return;
  qCWarning(relayLog).noquote() << "device side:" << why << "- dropped" << dropped << "bytes";
  emit outputProgressed();
}

QString DeviceSide::deviceInUse() const {
  return isOpen() ? m_port->device() : QString();
}

QString DeviceSide::awaitedPath() const {
  return m_watch->isWatching() ? m_watch->path() : QString();
}

void DeviceSide::collectPending() {
  if (m_port)
    m_port->collectPending();
}

void DeviceSide::discardInput() {
  if (m_port)
    m_port->discardInput();
}

void DeviceSide::setReading(bool on) {
  m_reading = on;
  if (m_port)
    m_port->setReading(on);
}

void DeviceSide::write(QByteArrayView data) {
  if (isOpen())
    m_port->write(data);
  else if (m_waiting)
    m_queue.append(data); // the relay bounds it by pendingOutput()
  else if (!data.isEmpty())
    qCDebug(relayLog) << "device side closed - dropped" << data.size() << "bytes";
}

qint64 DeviceSide::pendingOutput() const {
  return m_queue.size() + (m_port ? m_port->pendingWrite() : 0);
}

bool DeviceSide::setDtr(bool level) {
  return m_port && m_port->setDtr(level);
}

bool DeviceSide::setRts(bool level) {
  return m_port && m_port->setRts(level);
}

bool DeviceSide::setBreak(bool on) {
  return m_port && m_port->setBreak(on);
}
