#pragma once

#include "side.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <functional>

// Carries the chunks the relay thread has forwarded to the thread that shows
// them. A chunk after a quiet spell is handed on at once; while traffic keeps
// coming, what arrived meanwhile is handed on together every kIntervalMs (or
// at once when kPromptBytes have piled up), so a busy line wakes the windows'
// thread a few dozen times a second instead of once for every chunk. Each chunk carries the time it
// was taken, so time stamps do not depend on when it is shown.
//
// push() and mark() may be called from any thread; everything else belongs
// to the thread the object lives on. Chunks are handed on one at a time, in
// the order they were pushed, even when a receiver asks for delivery again.
class ChunkDelivery : public QObject {
  Q_OBJECT
public:
  static constexpr int kIntervalMs = 40;
  // Once this much waits, it is handed on without waiting for the interval,
  // so a fast line never runs into the relay's bound on chunks in flight.
  static constexpr qint64 kPromptBytes = 1024 * 1024;

  explicit ChunkDelivery(QObject *parent = nullptr);

  // Called with each chunk's size once it has been handed on.
  void setDone(std::function<void(qint64)> done) { m_done = std::move(done); }

  void push(Side side, const QByteArray &chunk, qint64 takenAt);
  // How many chunks were pushed so far: delivering up to it hands on every
  // chunk taken before something else the relay reports at this moment.
  quint64 mark();
  // Both answer how many chunks they handed on.
  qsizetype deliverUpTo(quint64 mark);
  qsizetype deliverAll();
  // Forgets what was not handed on yet.
  void drop();

signals:
  void chunk(Side side, const QByteArray &chunk, qint64 takenAt);

private:
  struct Item {
    Side side;
    QByteArray bytes;
    qint64 takenAt;
  };

  void onPosted();
  void onPrompt();
  void onInterval();

  QMutex m_lock;
  QList<Item> m_items;         // guarded by m_lock
  quint64 m_pushed = 0;        // guarded by m_lock
  quint64 m_delivered = 0;     // guarded by m_lock
  bool m_deliveryDue = false;  // guarded by m_lock: a delivery is posted or timed
  qint64 m_waitingBytes = 0;   // guarded by m_lock
  bool m_promptPosted = false; // guarded by m_lock
  QTimer m_interval;
  std::function<void(qint64)> m_done;
};
