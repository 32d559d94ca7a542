/*
 * A single-shot timer emits due() once the present wait has passed, and each schedule() doubles
 * the wait for the next try; reset() goes back to kFirstMs.
 */
#include "reconnectbackoff.h"

#include <QTimer>

ReconnectBackoff::ReconnectBackoff(QObject *parent) : QObject(parent), m_timer(new QTimer(this)) {
  m_timer->setSingleShot(true);
  connect(m_timer, &QTimer::timeout, this, &ReconnectBackoff::due);
}

void ReconnectBackoff::schedule() {
  m_timer->start(m_waitMs);
  // The wait grows 500, 1000, 2000, … 16000, then stays at 30000.
  m_waitMs = qMin(m_waitMs * 2, kLongestMs);
}

void ReconnectBackoff::reset() {
  m_timer->stop();
  m_waitMs = kFirstMs;
}

void ReconnectBackoff::stop() {
  m_timer->stop();
}

bool ReconnectBackoff::isScheduled() const {
  return m_timer->isActive();
}
