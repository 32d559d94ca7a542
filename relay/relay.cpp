#include "relay.h"

#include "chunkdelivery.h"
#include "devicelines.h"
#include "epochclock.h"
#include "relayengine.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>

Relay::Relay(QObject *parent)
    : QObject(parent), m_thread(new QThread(this)), m_engine(new RelayEngine),
      m_chunks(new ChunkDelivery(this)) {
  qRegisterMetaType<Side>();
  qRegisterMetaType<PortState>();
  qRegisterMetaType<PortAddress>();
  qRegisterMetaType<LineChoice>();
  m_thread->setObjectName("relay");
  m_engine->moveToThread(m_thread);
  m_chunks->setDone([e = m_engine](qint64 size) { e->chunkDone(size); });
  connect(m_engine, &RelayEngine::chunkRelayed, m_chunks, &ChunkDelivery::push,
          Qt::DirectConnection);
  connect(m_chunks, &ChunkDelivery::chunk, this, &Relay::chunkRelayed);
  forward(&RelayEngine::stateChanged,
          [this](Side side, const PortState &state) { onState(side, state); });
  forward(&RelayEngine::virtualPortChanged,
          [this](const QString &link, const QString &slave) { onVirtualPort(link, slave); });
  forward(&RelayEngine::applicationOpenClose,
          [this](bool opened) { emit applicationOpenClose(opened); });
  forward(&RelayEngine::baudRateChanged, [this](int baudRate) { emit baudRateChanged(baudRate); });
  forward(&RelayEngine::lineSettingsChanged, [this](int stopBits, int parity, int dataBits) {
    emit lineSettingsChanged(stopBits, parity, dataBits);
  });
  forward(&RelayEngine::modemLinesChanged, [this](int lines) { onModemLines(lines); });
  forward(&RelayEngine::applicationLines,
          [this](int touched, int levels) { emit applicationLines(touched, levels); });
  forward(&RelayEngine::applicationBreak, [this](bool on) { emit applicationBreak(on); });
  forward(&RelayEngine::pausedChanged,
          [this](Side side, bool paused) { emit pausedChanged(side, paused); });
  m_thread->start();
}

Relay::~Relay() {
  shutdown();
  RelayEngine *engine = m_engine;
  QMetaObject::invokeMethod(
      engine, [engine] { delete engine; }, Qt::BlockingQueuedConnection);
  m_chunks->setDone({});
  m_chunks->drop();
  m_thread->quit();
  m_thread->wait();
}

// What the engine reports reaches this thread after every chunk it took
// before, and before any it took after, as if all came by one queue.
template <typename... Args, typename Handler>
void Relay::forward(void (RelayEngine::*signal)(Args...), Handler handler) {
  connect(
      m_engine, signal, this,
      [this, handler](Args... args) {
        const quint64 mark = m_chunks->mark();
        const qint64 seen = EpochClock::nowMicros();
        QMetaObject::invokeMethod(
            this,
            [this, handler, mark, seen, args...] {
              m_chunks->deliverUpTo(mark);
              m_eventTime = seen;
              handler(args...);
            },
            Qt::QueuedConnection);
      },
      Qt::DirectConnection);
}

void Relay::shutdown() {
  if (m_down)
    return;
  m_down = true;
  RelayEngine *engine = m_engine;
  QMetaObject::invokeMethod(
      engine, [engine] { engine->shutdown(); }, Qt::BlockingQueuedConnection);
}

// The engine is told too, so that its idea of the side agrees with what is
// shown, and a failure that repeats the last one is shown again.
void Relay::markClosed(Side side) {
  m_eventTime = EpochClock::nowMicros();
  onState(side, PortState{});
  post([e = m_engine, side] { e->markClosed(side); });
}

void Relay::sync() {
  QMetaObject::invokeMethod(
      m_engine, [] {}, Qt::BlockingQueuedConnection);
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  m_chunks->deliverAll();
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
