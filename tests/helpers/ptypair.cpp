/*
 * Wraps one end of a pseudo-terminal for tests. createPair opens a fresh master and also keeps its
 * slave open, while openPath opens an existing tty path; in both cases the test's descriptor is
 * raw and non-blocking. writeAll and readExactly retry through waitFor, so the event loop keeps
 * running while the other side catches up, and readAvailable drains what is queued without
 * waiting.
 */
#include "ptypair.h"

#include "waitfor.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Leaves the descriptor untouched when its settings cannot be read, as happens with -1 from a
// failed open.
void makeRaw(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
}

} // namespace

TestTty TestTty::createPair() {
  TestTty t;
  t.m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (t.m_fd < 0 || ::grantpt(t.m_fd) != 0 || ::unlockpt(t.m_fd) != 0)
    return t;
  char name[256];
  ::ptsname_r(t.m_fd, name, sizeof name);
  t.m_slavePath = QString::fromLocal8Bit(name);
  t.m_peerFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  makeRaw(t.m_peerFd);
  return t;
}

TestTty TestTty::openPath(const QString &path) {
  TestTty t;
  t.m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (t.m_fd >= 0)
    makeRaw(t.m_fd);
  return t;
}

TestTty::TestTty(TestTty &&o) noexcept {
  *this = std::move(o);
}

// Swapping hands the target's old descriptors to the source, which closes them when it goes; a
// move-constructed object starts at -1, so the source ends up owning nothing.
TestTty &TestTty::operator=(TestTty &&o) noexcept {
  std::swap(m_fd, o.m_fd);
  std::swap(m_peerFd, o.m_peerFd);
  std::swap(m_slavePath, o.m_slavePath);
  return *this;
}

TestTty::~TestTty() {
  close();
}

void TestTty::close() {
  if (m_fd >= 0)
    ::close(m_fd);
  if (m_peerFd >= 0)
    ::close(m_peerFd);
  m_fd = m_peerFd = -1;
}

bool TestTty::writeAll(const QByteArray &data, int timeoutMs) {
  qsizetype done = 0;
  return waitFor(
      [&] {
        while (done < data.size()) {
          // done lives outside the lambda: when the other end is full the write fails, the loop
          // breaks, and the next retry resumes at the first unsent byte.
          const ssize_t n = ::write(m_fd, data.constData() + done, size_t(data.size() - done));
          if (n < 0 && errno == EINTR)
            continue;
          if (n <= 0)
            break;
          done += n;
        }
        return done == data.size();
      },
      timeoutMs);
}

QByteArray TestTty::readAvailable() {
  QByteArray out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    out.append(buf, n);
  }
  return out;
}

// Can return more than count, since readAvailable drains everything queued, or fewer once the
// deadline passes.
QByteArray TestTty::readExactly(qsizetype count, int timeoutMs) {
  QByteArray out;
  waitFor(
      [&] {
        out.append(readAvailable());
        return out.size() >= count;
      },
      timeoutMs);
  return out;
}

bool TestTty::setBaudAndStopBits(int baud, bool twoStopBits) {
  termios tio{};
  if (::tcgetattr(m_fd, &tio) != 0)
    return false;
  // 9600 and 19200 map to their own constants; any other rate, 115200 say, becomes B38400.
  const speed_t speed = baud == 19200 ? B19200 : baud == 9600 ? B9600 : B38400;
  ::cfsetspeed(&tio, speed);
  if (twoStopBits)
    tio.c_cflag |= CSTOPB;
  else
    tio.c_cflag &= ~CSTOPB;
  return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
}
