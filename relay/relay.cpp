#include "relay.h"

#include "devicelines.h"
#include "relayengine.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>

Relay::Relay(QObject *parent)
    : QObject(parent), m_thread(new QThread(this)), m_engine(new RelayEngine) {
  qRegisterMetaType<Side>();
  qRegisterMetaType<PortState>();
  m_thread->setObjectName("relay");
  m_engine->moveToThread(m_thread);
  connect(m_engine, &RelayEngine::chunkRelayed, this, &Relay::onChunk);
  connect(m_engine, &RelayEngine::stateChanged, this, &Relay::onState);
  connect(m_engine, &RelayEngine::virtualPortChanged, this, &Relay::onVirtualPort);
  connect(m_engine, &RelayEngine::applicationOpenClose, this, &Relay::applicationOpenClose);
  connect(m_engine, &RelayEngine::baudRateChanged, this, &Relay::baudRateChanged);
  connect(m_engine, &RelayEngine::lineSettingsChanged, this, &Relay::lineSettingsChanged);
  connect(m_engine, &RelayEngine::modemLinesChanged, this, &Relay::onModemLines);
  m_thread->start();
}

Relay::~Relay() {
  shutdown();
  RelayEngine *engine = m_engine;
  QMetaObject::invokeMethod(
      engine, [engine] { delete engine; }, Qt::BlockingQueuedConnection);
  m_thread->quit();
  m_thread->wait();
}

template <typename F> void Relay::post(F &&call) {
  QMetaObject::invokeMethod(m_engine, std::forward<F>(call), Qt::QueuedConnection);
}

void Relay::setLinkDirectory(const QString &directory) {
  post([e = m_engine, directory] { e->setLinkDirectory(directory); });
}

void Relay::openDevice(const QString &deviceText, const QString &virtualText,
                       const QString &settings) {
  post([e = m_engine, deviceText, virtualText, settings] {
    e->INIT_SERIAL_DIRECT(deviceText, virtualText, settings);
  });
}

void Relay::openVirtual(const QString &virtualText, const QString &settings) {
  post([e = m_engine, virtualText, settings] { e->INIT_SERIAL_DIRECT_VSP(virtualText, settings); });
}

void Relay::closeDevice() {
  post([e = m_engine] { e->closeDevice(); });
}

void Relay::closeVirtual() {
  post([e = m_engine] { e->closeVirtual(); });
}

void Relay::setPaused(Side side, bool paused) {
  post([e = m_engine, side, paused] { e->setPaused(side, paused); });
}

void Relay::send(Side side, const QByteArray &bytes) {
  post([e = m_engine, side, bytes] { e->send(side, bytes); });
}

void Relay::flushInputs() {
  post([e = m_engine] { e->flushInputs(); });
}

void Relay::setDtr(bool level) {
  post([e = m_engine, level] { e->setDtr(level); });
}

void Relay::setRts(bool level) {
  post([e = m_engine, level] { e->setRts(level); });
}

void Relay::startPolling() {
  post([e = m_engine] { e->startPolling(); });
}

void Relay::stopPolling() {
  post([e = m_engine] { e->stopPolling(); });
}

void Relay::shutdown() {
  if (m_down)
    return;
  m_down = true;
  RelayEngine *engine = m_engine;
  QMetaObject::invokeMethod(
      engine, [engine] { engine->shutdown(); }, Qt::BlockingQueuedConnection);
}

void Relay::markClosed(Side side) {
  onState(side, PortState{});
}

void Relay::sync() {
  QMetaObject::invokeMethod(
      m_engine, [] {}, Qt::BlockingQueuedConnection);
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Relay::onChunk(Side side, const QByteArray &chunk) {
  emit chunkRelayed(side, chunk);
  m_engine->chunkDone(chunk.size());
}

void Relay::onState(Side side, const PortState &state) {
  m_state[side == Side::Device ? 0 : 1] = state;
  emit stateChanged(side);
}

void Relay::onVirtualPort(const QString &link, const QString &slave) {
  m_link = link;
  m_slave = slave;
  emit virtualLinkChanged(link);
}

void Relay::connectNotify(const QMetaMethod &signal) {
  if (signal == QMetaMethod::fromSignal(&Relay::modemLinesChanged))
    updateLineWatch();
}

void Relay::disconnectNotify(const QMetaMethod &signal) {
  // Called with an invalid method when every connection goes at once.
  if (!signal.isValid() || signal == QMetaMethod::fromSignal(&Relay::modemLinesChanged))
    updateLineWatch();
}

// A receiver that is destroyed does not say so: the watch ends at the first
// change that no one takes.
void Relay::onModemLines(int lines) {
  if (isSignalConnected(QMetaMethod::fromSignal(&Relay::modemLinesChanged)))
    emit modemLinesChanged(lines);
  else
    updateLineWatch();
}

void Relay::updateLineWatch() {
  if (m_down)
    return; // the engine is going or gone
  const bool listened = isSignalConnected(QMetaMethod::fromSignal(&Relay::modemLinesChanged));
  post([e = m_engine, listened] { e->deviceLines()->setListened(listened); });
}
