#pragma once

#include <QByteArray>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

// Reads straight from the descriptor, never running the event loop: lets a
// test see what the relay forwarded while the windows' queue stands still.
inline QByteArray readWithoutEvents(int fd, qsizetype count, int timeoutMs = 10000) {
  QByteArray got;
  char buffer[256];
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
      break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got.append(buffer, n);
  }
  return got;
}
