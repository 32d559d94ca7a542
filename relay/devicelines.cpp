/*
 * Polls the device side's modem lines through the replaceable port functions on a timer, and emits
 * changed only when the bits differ from the last value told. setDeviceOpen, addWaiter,
 * removeWaiter, setListened and refresh each end in updateWatch, which decides whether the timer
 * runs. look reads through current() and stops the timer for good when an open port shows no
 * lines, until setDeviceOpen or refresh clears m_noLines.
 */
#include "devicelines.h"

#include <QTimer>

DeviceLines::DeviceLines(Port port, QObject *parent)
    : QObject(parent), m_port(std::move(port)), m_timer(new QTimer(this)) {
  m_timer->setInterval(kWatchMs);
  connect(m_timer, &QTimer::timeout, this, &DeviceLines::look);
}

void DeviceLines::setPort(Port port) {
  m_port = std::move(port);
  look();
}

int DeviceLines::current() {
  if (!m_open || !m_port.read)
    return kUnknown;
  const int lines = m_port.read();
  return lines < 0 ? kUnknown : lines;
}

bool DeviceLines::set(int line, bool level) {
  return m_port.set && m_port.set(line, level);
}

bool DeviceLines::setBreak(bool on) {
  return m_port.setBreak && m_port.setBreak(on);
}

bool DeviceLines::outputDrained() const {
  // With no drain check set, output counts as drained.
  return !m_drained || m_drained();
}

void DeviceLines::setDeviceOpen(bool open) {
  m_open = open;
  m_noLines = false;
  if (open)
    emit opened();
  look();
  updateWatch();
}

void DeviceLines::addWaiter() {
  ++m_waiters;
  updateWatch();
}

void DeviceLines::removeWaiter() {
  // An extra removal leaves the count at zero instead of going negative.
  if (m_waiters > 0)
    --m_waiters;
  updateWatch();
}

void DeviceLines::setListened(bool listened) {
  m_listened = listened;
  updateWatch();
  // A new listener learns the present state at once, not at the next change.
  if (listened)
    emit changed(m_last);
}

bool DeviceLines::watching() const {
  return m_timer->isActive();
}

void DeviceLines::refresh() {
  m_noLines = false;
  look();
  updateWatch();
}

void DeviceLines::look() {
  const int lines = current();
  if (m_open && lines == kUnknown && m_timer->isActive()) {
    // Twenty wake-ups a second would buy nothing on a port without lines.
    m_noLines = true;
    m_timer->stop();
  }
  if (lines == m_last)
    return;
  m_last = lines;
  emit changed(lines);
}

void DeviceLines::updateWatch() {
  // For example, open with lines but no waiters and no listener gives false, so the timer stops.
  const bool wanted = m_open && !m_noLines && (m_waiters > 0 || m_listened);
  if (wanted && !m_timer->isActive()) {
    m_timer->start();
    // Looks at once, so a change made before the start is told without waiting kWatchMs.
    look();
  } else if (!wanted) {
    m_timer->stop();
  }
}
