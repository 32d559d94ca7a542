/*
 * Carries SIGINT, SIGTERM and SIGHUP from their handler to the event loop through one non-blocking
 * pipe shared by the process. The handler writes the signal number as a single byte. A
 * QSocketNotifier on the read end then calls onReadable(), which emits stopRequested().
 */
#include "signalwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int number) {
  // errno is restored afterwards so the interrupted code never sees the write's error.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  ssize_t rc;
  do {
    rc = ::write(g_pipe[1], &byte, 1);
  } while (rc < 0 && errno == EINTR);
  errno = saved;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent) {
  // The pipe is made once per process. If that fails, no handler is installed and the signals keep
  // their default action.
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    return;
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::onReadable);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(number, &sa, nullptr);
}

SignalWatcher::~SignalWatcher() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  for (int number : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(number, &sa, nullptr);
}

void SignalWatcher::onReadable() {
  unsigned char byte = 0;
  ssize_t rc;
  do {
    rc = ::read(g_pipe[0], &byte, 1);
  } while (rc < 0 && errno == EINTR);
  if (rc == 1)
    emit stopRequested(byte);
}
