/*
 * Keeps unsent bytes in m_data, with m_offset marking how much of its front has gone out already,
 * so size() is what still waits. append() writes straight to the descriptor while nothing waits
 * and queues only the rest; flush() sends from m_offset when the write notifier fires. The
 * notifier is on only while bytes wait. A write error for good drops the descriptor through
 * giveUp() but keeps the bytes for the next attach().
 */
#include "outputqueue.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Past this much written from the front, the written part is cut away so the
// buffer does not keep growing at its head.
constexpr qsizetype kCompactAfter = 256 * 1024;

} // namespace

OutputQueue::OutputQueue(QObject *parent) : QObject(parent) {}

OutputQueue::~OutputQueue() {
  detach();
}

void OutputQueue::attach(int fd) {
  detach();
  m_fd = fd;
  m_notifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  // Off until something waits; the flush() that follows turns it on when bytes are left over.
  m_notifier->setEnabled(false);
  connect(m_notifier, &QSocketNotifier::activated, this, &OutputQueue::flush);
  flush();
}

void OutputQueue::detach() {
  delete m_notifier;
  m_notifier = nullptr;
  m_fd = -1;
}

void OutputQueue::append(QByteArrayView data) {
  if (data.isEmpty())
    return;
  // With bytes already queued, new ones go behind them so the order holds; with no descriptor they
  // only wait.
  if (m_fd < 0 || size() > 0) {
    m_data.append(data);
    flush();
    return;
  }
  qsizetype written = 0;
  const int error = writeOut(data, written);
  // Only what the kernel did not take is copied; after a full write nothing is.
  m_data.append(data.sliced(written));
  if (error != 0) {
    giveUp(error, written);
    return;
  }
  watch(size() > 0);
  if (written > 0)
    emit progressed();
}

qint64 OutputQueue::clear() {
  const qint64 dropped = size();
  m_data.clear();
  m_offset = 0;
  watch(false);
  return dropped;
}

QByteArray OutputQueue::take() {
  QByteArray rest = m_data.mid(m_offset);
  m_data.clear();
  m_offset = 0;
  watch(false);
  return rest;
}

int OutputQueue::writeOut(QByteArrayView data, qsizetype &written) {
  written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(m_fd, data.data() + written, size_t(data.size() - written));
    if (n < 0 && errno == EINTR)
      continue;
    // EAGAIN means the kernel is full for now: no error, and the notifier wakes flush() later.
    if (n < 0 && errno != EAGAIN)
      return errno;
    if (n <= 0)
      break;
    written += n;
  }
  return 0;
}

// Given up, but not deleted: this may run inside the notifier's own signal.
void OutputQueue::giveUp(int error, qint64 written) {
  const QString reason = QString::fromLocal8Bit(std::strerror(error));
  watch(false);
  m_fd = -1;
  if (written > 0)
    emit progressed();
  emit failed(reason);
}

void OutputQueue::flush() {
  if (m_fd < 0)
    return;
  qsizetype written = 0;
  const int error = writeOut(QByteArrayView(m_data).sliced(m_offset), written);
  m_offset += written;
  if (error != 0) {
    giveUp(error, written);
    return;
  }
  // Example: after 300 KiB of a 1 MiB buffer have gone, the front 300 KiB are cut away and
  // m_offset returns to 0.
  if (m_offset >= m_data.size()) {
    m_data.clear();
    m_offset = 0;
  } else if (m_offset > kCompactAfter) {
    m_data.remove(0, m_offset);
    m_offset = 0;
  }
  watch(size() > 0);
  if (written > 0)
    emit progressed();
}

void OutputQueue::watch(bool on) {
  if (m_notifier && m_notifier->isEnabled() != on)
    m_notifier->setEnabled(on);
}
