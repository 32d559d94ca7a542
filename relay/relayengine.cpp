#include "relayengine.h"

#include "comm.h"
#include "module1.h"
#include "portnames.h"

#include <QFileInfo>
#include <QTimer>

RelayEngine::RelayEngine(QObject *parent)
    : QObject(parent), m_comm(new Comm(Comm::Role::Device, this)),
      m_vsport(new Comm(Comm::Role::Virtual, this)), m_commx(new Comm(Comm::Role::Spare, this)),
      m_timerPol(new QTimer(this)), m_timerVsp(new QTimer(this)) {
  m_comm->setObjectName("COMM");
  m_vsport->setObjectName("VSPort");
  m_commx->setObjectName("COMMX");
  m_timerPol->setObjectName("TimerPOL");
  m_timerVsp->setObjectName("TIM_VSPORT");
  for (QTimer *t : {m_timerPol, m_timerVsp}) {
    t->setInterval(1);
    t->setTimerType(Qt::PreciseTimer);
  }
  connect(m_timerPol, &QTimer::timeout, this, &RelayEngine::devicePoll);
  connect(m_timerVsp, &QTimer::timeout, this, &RelayEngine::virtualPoll);
  connect(m_comm, &Comm::dataWaiting, this, &RelayEngine::wakeDevice);
  connect(m_vsport, &Comm::dataWaiting, this, &RelayEngine::wakeVirtual);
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
  if (m_comm->PortOpen() && !isPaused(0))
    m_comm->collectPending();
  if (m_comm->PortOpen() && !isPaused(0) && m_comm->InBufferCount() > 0) {
    m_burst.invalidate();
    emit chunkTaken(0, m_comm->Input());
  }
  m_comm->setPortOpen(false);
}

bool RelayEngine::openSide(Comm *comm, const QString &boxText, const QString &settings) {
  if (comm == m_comm)
    closeDevice();
  else
    comm->setPortOpen(false);
  const bool isPath = comm == m_comm && PortNames::isPath(boxText);
  comm->setPortPath(isPath ? boxText : QString());
  comm->setCommPort(isPath ? 0 : portNumber(boxText));
  comm->setSettings(settings);
  comm->setOpenFlags(0);
  return comm->setPortOpen(true);
}

void RelayEngine::INIT_SERIAL_DIRECT(const QString &deviceText, const QString &virtualText,
                                     const QString &settings) {
  if (conflicts(deviceText, virtualText) || !openSide(m_comm, deviceText, settings)) {
    showError(0);
    return;
  }
  setStatus(0, {"PORT OPEN", PortStatus::green()});
  wakeDevice();
}

void RelayEngine::INIT_SERIAL_DIRECT_VSP(const QString &virtualText, const QString &settings) {
  if (!openSide(m_vsport, virtualText, settings)) {
    showError(1);
    return;
  }
  setStatus(1, {"PORT OPEN", PortStatus::green()});
  wakeVirtual();
}

void RelayEngine::showError(int side) {
  if (status(side).caption != "ERROR")
    setStatus(side, {"ERROR", PortStatus::red()});
}

void RelayEngine::setStatus(int side, const PortStatus &status) {
  m_status[index(side)] = status;
  emit statusChanged(index(side));
}

void RelayEngine::setPaused(int side, bool paused) {
  m_paused[index(side)] = paused;
  if (!paused)
    index(side) == 0 ? wakeDevice() : wakeVirtual();
}

void RelayEngine::forward(int side, const QByteArray &chunk) {
  (side == 0 ? m_vsport : m_comm)->Output(chunk);
}

void RelayEngine::flushInputs() {
  m_comm->discardInput();
  m_vsport->discardInput();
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

void RelayEngine::wakeDevice() {
  if (m_polling && !m_timerPol->isActive())
    m_timerPol->start();
}

void RelayEngine::wakeVirtual() {
  if (m_polling && !m_timerVsp->isActive())
    m_timerVsp->start();
}

bool RelayEngine::burstTooLong(qint64 count) const {
  return count >= kBurstMaxBytes || (m_burst.isValid() && m_burst.elapsed() >= kBurstMaxMs);
}

void RelayEngine::devicePoll() {
  if (status(0).caption == "ERROR" || isPaused(0) || m_comm->InBufferCount() <= 0) {
    // Nothing to collect until new bytes, a reopen or the end of a pause wakes the poll.
    m_timerPol->stop();
    m_burst.invalidate();
    return;
  }
  if (!m_burst.isValid())
    m_burst.start();
  const qint64 count = m_comm->InBufferCount();
  if (count == m_lastInCount || burstTooLong(count)) {
    m_burst.invalidate();
    emit chunkTaken(0, m_comm->Input());
    return;
  }
  m_lastInCount = m_comm->InBufferCount();
}

void RelayEngine::virtualPoll() {
  if (!m_vsport->PortOpen()) {
    m_timerVsp->stop();
    return;
  }
  const QByteArray chunk = m_vsport->Input();
  if (chunk.isEmpty()) {
    m_timerVsp->stop();
    return;
  }
  if (!isPaused(1))
    emit chunkTaken(1, chunk);
}
