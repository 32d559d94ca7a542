/*
 * Puts a tty descriptor into a private epoll set that asks for no events, and watches the epoll
 * descriptor itself for readability through a notifier. watch() may be called again and starts
 * over; stop() deletes the notifier and closes the set.
 */
#include "hangupwatch.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

HangUpWatch::HangUpWatch(QObject *parent) : QObject(parent) {}

HangUpWatch::~HangUpWatch() {
  stop();
}

bool HangUpWatch::watch(int fd, QString *reason) {
  stop();
  m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
  // No events asked: epoll always reports EPOLLHUP and EPOLLERR, and only those.
  epoll_event ev{};
  ev.data.fd = fd;
  if (m_epoll < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
    if (reason)
      *reason = QString::fromLocal8Bit(std::strerror(errno));
    stop();
    return false;
  }
  m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &HangUpWatch::onReadable);
  return true;
}

void HangUpWatch::stop() {
  delete m_notifier;
  m_notifier = nullptr;
  if (m_epoll >= 0)
    ::close(m_epoll);
  m_epoll = -1;
}

void HangUpWatch::onReadable() {
  epoll_event ev{};
  int n;
  do
    n = ::epoll_wait(m_epoll, &ev, 1, 0);
  while (n < 0 && errno == EINTR);
  // Nothing ready, or a failed wait, is no hang-up: the notifier stays on.
  if (n <= 0)
    return;
  // A hang-up stays; one report is enough.
  m_notifier->setEnabled(false);
  emit hungUp();
}
