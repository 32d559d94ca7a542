#pragma once

#include "portstate.h"
#include "relayengine.h"
#include "side.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <type_traits>
#include <utility>

class ChunkDelivery;
class QThread;

// The session's handle on the relay. It runs the relay engine on a thread of
// its own and passes every command there as a queued call to one of the
// engine's public slots, in the order given; what the engine reports comes
// back as signals on the caller's thread. It keeps the last state reported
// for each side, so the windows can ask without waiting.
class Relay : public QObject {
  Q_OBJECT
public:
  explicit Relay(QObject *parent = nullptr);
  // Closes both sides and ends the thread.
  ~Relay() override;

  // Carries out `slot` of the engine (RelayEngine::setPaused, say) on the
  // relay thread, after every command given before it; the arguments go
  // across as copies of the slot's parameter types. Each command is declared
  // once, as the engine's slot.
  template <typename... Params, typename... Args>
  void command(void (RelayEngine::*slot)(Params...), Args &&...args) {
    static_assert(sizeof...(Params) == sizeof...(Args), "a command takes all its arguments");
    post([e = m_engine, slot, ... values = std::decay_t<Params>(std::forward<Args>(args))] {
      (e->*slot)(values...);
    });
  }
  // Closes both sides and waits until that is done, so the link is gone.
  void shutdown();

  // The virtual side is about to be reopened on another port: shown as
  // closed until the engine reports how the reopen went.
  void markClosed(Side side);
  const PortState &state(Side side) const { return m_state[side == Side::Device ? 0 : 1]; }
  QString virtualLink() const { return m_link; }
  QString virtualSlave() const { return m_slave; }
  // While a report other than a chunk is being delivered: when the relay
  // thread saw it, in microseconds since the epoch (EpochClock).
  qint64 eventTime() const { return m_eventTime; }

  // Waits until the relay thread has carried out every command given so far,
  // then delivers what it reported meanwhile. For start-up and tests.
  void sync();
  // Runs `look(engine)` on the relay thread and answers its result: lets
  // tests look inside the engine without racing it.
  // Runs `look(engine)` on the relay thread without waiting for it; its
  // result is handed to `answer` on `context`'s thread, unless `context` is
  // gone by then.
  template <typename F, typename A> void ask(F look, QObject *context, A answer) {
    post([e = m_engine, look, context = QPointer<QObject>(context), answer] {
      auto result = look(e);
      if (context)
        QMetaObject::invokeMethod(
            context, [context, answer, result] { answer(result); }, Qt::QueuedConnection);
    });
  }
  template <typename F> auto inspect(F &&look) {
    decltype(look(m_engine)) result{};
    QMetaObject::invokeMethod(
        m_engine, [&] { result = look(m_engine); }, Qt::BlockingQueuedConnection);
    return result;
  }

signals:
  // A chunk that the relay took from `side` and has already forwarded, with
  // the time of day it was taken (TimeOfDay). While traffic keeps coming,
  // chunks arrive here in batches a few tens of milliseconds apart; anything
  // else the relay reports arrives in its place among them.
  void chunkRelayed(Side side, const QByteArray &chunk, qint64 takenAt);
  void stateChanged(Side side);
  void applicationOpenClose(bool opened);
  void baudRateChanged(int baudRate);
  void lineSettingsChanged(int stopBits, int parity, int dataBits);
  // The virtual side's link, empty while it is closed; virtualLink() already
  // answers the new one.
  void virtualLinkChanged(const QString &link);
  // The device side's modem lines as TIOCM_* bits (DTR, RTS, CTS, DSR, CD,
  // RI), or -1 while unknown (closed, or a port without lines). Watched only
  // while something is connected here; a new connection is told the present
  // state at once.
  void modemLinesChanged(int lines);
  // An attached application's DTR/RTS (TIOCM_* bits: those it touched, and
  // their levels) and breaks.
  void applicationLines(int touched, int levels);
  void applicationBreak(bool on);
  void pausedChanged(Side side, bool paused);

protected:
  void connectNotify(const QMetaMethod &signal) override;
  void disconnectNotify(const QMetaMethod &signal) override;

private:
  void updateLineWatch();
  void onModemLines(int lines);

  template <typename F> void post(F &&call) {
    QMetaObject::invokeMethod(m_engine, std::forward<F>(call), Qt::QueuedConnection);
  }
  template <typename... Args, typename Handler>
  void forward(void (RelayEngine::*signal)(Args...), Handler handler);
  void onState(Side side, const PortState &state);
  void onVirtualPort(const QString &link, const QString &slave);

  QThread *m_thread;
  RelayEngine *m_engine;
  ChunkDelivery *m_chunks;
  PortState m_state[2];
  QString m_link;
  QString m_slave;
  bool m_down = false;
  qint64 m_eventTime = 0;
};
