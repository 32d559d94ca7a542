#pragma once

// Small blocking helpers for the benchmark threads that play the application
// and the device. They never run on the monitor's own thread.

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace benchio {

using Clock = std::chrono::steady_clock;

inline bool writeAll(int fd, const char *data, size_t size, int timeoutMs = 30000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    if (Clock::now() > deadline)
      return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
  return true;
}

// Reads exactly `size` bytes into `out`, or fewer when the deadline passes.
inline size_t readAll(int fd, char *out, size_t size, int timeoutMs = 30000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      break;
    if (Clock::now() > deadline)
      break;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 10);
  }
  return done;
}

inline double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

} // namespace benchio
