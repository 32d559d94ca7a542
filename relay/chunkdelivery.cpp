#include "chunkdelivery.h"

#include <QMutexLocker>

#include <limits>
#include <utility>

ChunkDelivery::ChunkDelivery(QObject *parent) : QObject(parent) {
  m_interval.setSingleShot(true);
  m_interval.setInterval(kIntervalMs);
  connect(&m_interval, &QTimer::timeout, this, &ChunkDelivery::onInterval);
}

void ChunkDelivery::push(Side side, const QByteArray &chunk, qint64 takenAt) {
  QMutexLocker lock(&m_lock);
  m_items.append({side, chunk, takenAt});
  ++m_pushed;
  m_waitingBytes += chunk.size();
  // Only the first chunk after a quiet spell posts; the ones that follow
  // wait for the interval, unless they pile up.
  if (!std::exchange(m_deliveryDue, true))
    QMetaObject::invokeMethod(this, &ChunkDelivery::onPosted, Qt::QueuedConnection);
  else if (m_waitingBytes >= kPromptBytes && !std::exchange(m_promptPosted, true))
    QMetaObject::invokeMethod(this, &ChunkDelivery::onPrompt, Qt::QueuedConnection);
}

quint64 ChunkDelivery::mark() {
  QMutexLocker lock(&m_lock);
  return m_pushed;
}

qsizetype ChunkDelivery::deliverUpTo(quint64 mark) {
  for (qsizetype count = 0;; ++count) {
    Item item;
    {
      QMutexLocker lock(&m_lock);
      if (m_items.isEmpty() || m_delivered >= mark)
        return count;
      item = m_items.takeFirst();
      ++m_delivered;
      m_waitingBytes -= item.bytes.size();
    }
    emit chunk(item.side, item.bytes, item.takenAt);
    if (m_done)
      m_done(item.bytes.size());
  }
}

qsizetype ChunkDelivery::deliverAll() {
  return deliverUpTo(std::numeric_limits<quint64>::max());
}

void ChunkDelivery::drop() {
  QMutexLocker lock(&m_lock);
  m_delivered += quint64(m_items.size());
  m_items.clear();
  m_waitingBytes = 0;
}

void ChunkDelivery::onPosted() {
  deliverAll();
  m_interval.start();
}

void ChunkDelivery::onPrompt() {
  {
    QMutexLocker lock(&m_lock);
    m_promptPosted = false;
  }
  deliverAll();
}

// The interval goes on while the line is busy; a whole interval without a
// chunk ends it, and the next chunk is posted again.
void ChunkDelivery::onInterval() {
  const bool busy = deliverAll() > 0;
  QMutexLocker lock(&m_lock);
  if (busy || !m_items.isEmpty())
    m_interval.start();
  else
    m_deliveryDue = false;
}
