// The real program between a test application and a test device, each
// streaming 200 MiB while the other end is slow or missing: the program's
// memory stays bounded, the kernel holds the sender back, and nothing that
// is delivered is lost or altered. The same holds against a remote server
// that floods the program with telnet requests and never reads a reply.

#include "configfile.h"
#include "presets.h"
#include "ptypair.h"
#include "runningmonitor.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 kVolume = 200LL << 20;
constexpr qint64 kPeakLimitKiB = 150 * 1024;
constexpr qint64 kStaleLimit = 1 << 20;
constexpr int kHeldMs = 1000;   // the writer counts as held back after this long
constexpr int kStuckLimit = 30; // seconds without any progress end the test

// A stream of random bytes whose period is no power of two, so a lost,
// doubled or shifted byte never lines up again.
class Pattern {
public:
  Pattern() : m_block((1 << 20) + 13, Qt::Uninitialized) {
    QRandomGenerator gen(2026);
    for (char &c : m_block)
      c = char(gen.bounded(256));
  }
  // Up to `max` bytes of the stream from `pos` on, without wrapping.
  QByteArrayView at(qint64 pos, qsizetype max) const {
    const qsizetype offset = qsizetype(pos % m_block.size());
    return QByteArrayView(m_block).sliced(offset, qMin(max, m_block.size() - offset));
  }

private:
  QByteArray m_block;
};

struct Pumped {
  qint64 sent = 0;
  qint64 received = 0;
  bool intact = true;
  bool writerHeld = false;
};

// Writes kVolume bytes into `writeFd`. With a reader, it reads nothing until
// the writer has been held back for kHeldMs, then everything, comparing as it goes.
Pumped pump(const Pattern &pattern, int writeFd, int readFd) {
  Pumped p;
  bool reading = readFd < 0;
  int stuck = 0;
  QByteArray buffer(64 * 1024, Qt::Uninitialized);
  while (p.sent < kVolume || (readFd >= 0 && p.received < kVolume)) {
    pollfd fds[2] = {{writeFd, short(p.sent < kVolume ? POLLOUT : 0), 0},
                     {readFd, short(reading ? POLLIN : 0), 0}};
    const int ready = ::poll(fds, readFd >= 0 ? 2 : 1, reading ? 1000 : kHeldMs);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0 && !reading) {
      p.writerHeld = reading = true;
      continue;
    }
    if (ready <= 0 && ++stuck > kStuckLimit)
      break;
    if (fds[0].revents & POLLOUT) {
      const QByteArrayView chunk =
          pattern.at(p.sent, qMin<qint64>(buffer.size(), kVolume - p.sent));
      const ssize_t n = ::write(writeFd, chunk.data(), size_t(chunk.size()));
      p.sent += qMax<ssize_t>(n, 0);
    }
    if (readFd >= 0 && (fds[1].revents & POLLIN)) {
      const ssize_t n = ::read(readFd, buffer.data(), size_t(buffer.size()));
      for (qsizetype done = 0; n > 0 && done < n && p.intact;) {
        const QByteArrayView expected = pattern.at(p.received + done, n - done);
        p.intact = QByteArrayView(buffer.constData() + done, expected.size()) == expected;
        done += expected.size();
      }
      p.received += qMax<ssize_t>(n, 0);
    }
  }
  return p;
}

// Reads what the application gets until the port has been quiet for a second.
qint64 drain(int fd) {
  qint64 total = 0;
  char buffer[65536];
  pollfd pfd{fd, POLLIN, 0};
  while (::poll(&pfd, 1, 1000) > 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
      break;
    total += n;
  }
  return total;
}

enum class Case {
  DeviceStreamsToNobody,
  ApplicationWritesToAStalledDevice,
  DeviceStreamsToAStalledApplication
};

class MemoryTest : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    device = std::make_unique<TestTty>(TestTty::createPair());
    ASSERT_TRUE(device->isValid());
    // No translation: the screen costs as little as it can, so the relay is what is measured.
    const QStringList fields = {"9600", "None", "8", "1", device->slavePath(), "COM1"};
    ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::clear(), fields));
    monitor = std::make_unique<RunningMonitor>(QStringLiteral(OSTREL_PROGRAM), dir.path());
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(monitor->waitForOpen(device->slavePath()));
  }

  QTemporaryDir dir;
  std::unique_ptr<TestTty> device;
  std::unique_ptr<RunningMonitor> monitor;
  Pattern pattern;
};

TEST_P(MemoryTest, TwoHundredMebibytesKeepThePeakMemoryBounded) {
  std::unique_ptr<TestTty> app;
  Pumped p;
  switch (GetParam()) {
  case Case::DeviceStreamsToNobody:
    p = pump(pattern, device->fd(), -1);
    break;
  case Case::ApplicationWritesToAStalledDevice:
    app = std::make_unique<TestTty>(TestTty::openPath(monitor->linkPath()));
    ASSERT_TRUE(app->isValid());
    p = pump(pattern, app->fd(), device->fd());
    break;
  case Case::DeviceStreamsToAStalledApplication:
    app = std::make_unique<TestTty>(TestTty::openPath(monitor->linkPath()));
    ASSERT_TRUE(app->isValid());
    p = pump(pattern, device->fd(), app->fd());
    break;
  }
  EXPECT_EQ(p.sent, kVolume);
  if (GetParam() != Case::DeviceStreamsToNobody) {
    EXPECT_TRUE(p.writerHeld) << "the monitor never held the writer back";
    EXPECT_EQ(p.received, kVolume);
    EXPECT_TRUE(p.intact);
  } else {
    // Nothing the device sent while nobody listened is kept for a later application.
    app = std::make_unique<TestTty>(TestTty::openPath(monitor->linkPath()));
    ASSERT_TRUE(app->isValid());
    EXPECT_LE(drain(app->fd()), kStaleLimit);
  }
  const qint64 peak = monitor->peakRssKiB();
  std::printf("peak memory: %.1f MiB\n", peak / 1024.0);
  EXPECT_GT(peak, 0);
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(peak, kPeakLimitKiB);
#else
  // AddressSanitizer holds freed memory back in its quarantine and adds its
  // shadow: the figure says nothing about the program's own bound there.
#endif
  EXPECT_TRUE(monitor->isRunning());
}

INSTANTIATE_TEST_SUITE_P(Streams, MemoryTest,
                         ::testing::Values(Case::DeviceStreamsToNobody,
                                           Case::ApplicationWritesToAStalledDevice,
                                           Case::DeviceStreamsToAStalledApplication),
                         [](const auto &info) {
                           switch (info.param) {
                           case Case::DeviceStreamsToNobody:
                             return std::string("DeviceStreamsToNobody");
                           case Case::ApplicationWritesToAStalledDevice:
                             return std::string("ApplicationWritesToAStalledDevice");
                           case Case::DeviceStreamsToAStalledApplication:
                             break;
                           }
                           return std::string("DeviceStreamsToAStalledApplication");
                         });

// A remote "serial port" that agrees to the negotiation, then sends one
// telnet request after another and never reads what the program answers.
class FloodingServer {
public:
  static constexpr qint64 kMaxFlood = 256LL << 20;
  static constexpr int kHeldMs = 1500;

  explicit FloodingServer(QByteArray request) : m_request(std::move(request)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
      return;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
  }
  ~FloodingServer() {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
    if (m_listen >= 0)
      ::close(m_listen);
  }

  quint16 port() const { return m_port; }
  bool done() const { return m_done; }
  bool held() const { return m_held; }
  qint64 sent() const { return m_sent; }

private:
  void run() {
    pollfd pfd{m_listen, POLLIN, 0};
    if (::poll(&pfd, 1, 20000) != 1) {
      m_done = true;
      return;
    }
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    const uchar agreement[] = {255, 253, 0, 255, 251, 0, 255, 253, 44};
    QByteArray block(reinterpret_cast<const char *>(agreement), sizeof agreement);
    const QByteArray flood = m_request.repeated(64 * 1024 / m_request.size());
    while (fd >= 0 && m_sent < kMaxFlood && !m_stop) {
      pollfd out{fd, POLLOUT, 0};
      const int ready = ::poll(&out, 1, kHeldMs);
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready == 0) {
        m_held = true;
        break;
      }
      const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
      if (n < 0 && errno != EAGAIN && errno != EINTR)
        break;
      if (n > 0) {
        m_sent += n;
        block = block.mid(n).isEmpty() ? flood : block.mid(n);
      }
    }
    m_done = true;
    // The connection stays until the test is over, still never read.
    while (!m_stop)
      ::poll(nullptr, 0, 50);
    if (fd >= 0)
      ::close(fd);
  }

  QByteArray m_request;
  int m_listen = -1;
  quint16 m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false}, m_done{false}, m_held{false};
  std::atomic<qint64> m_sent{0};
};

TEST(HostileServer, FloodOfRequestsNeverReadKeepsThePeakMemoryBounded) {
  struct Case {
    const char *name;
    QByteArray request;
    bool answered; // every request needs an answer, so the server must be held back
  };
  const Case cases[] = {
      // Options the program does not do, asked for again and again.
      {"unknown options", QByteArray::fromHex("fffd63fffb62"), false},
      // An option it does, turned on and off again and again: every change is answered.
      {"binary toggled", QByteArray::fromHex("fffe00fffd00"), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FloodingServer server(c.request);
    ASSERT_NE(server.port(), 0);
    const QStringList fields = {
        "9600", "None", "8", "1", "rfc2217://127.0.0.1:" + QString::number(server.port()), "COM1"};
    ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::clear(), fields));
    RunningMonitor monitor(QStringLiteral(OSTREL_PROGRAM), dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    monitor.setEnvironment(env);
    monitor.setArguments({"--headless"});
    ASSERT_TRUE(monitor.start());
    QElapsedTimer clock;
    clock.start();
    while (!server.done() && clock.elapsed() < 120000)
      ::poll(nullptr, 0, 50);
    ASSERT_TRUE(server.done());
    const qint64 peak = monitor.peakRssKiB();
    std::printf("%s: %.1f MiB sent, peak memory %.1f MiB\n", c.name, server.sent() / 1048576.0,
                peak / 1024.0);
    if (c.answered) {
      EXPECT_TRUE(server.held()) << "the program read all of the flood";
    }
    EXPECT_GT(peak, 0);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(peak, kPeakLimitKiB / 2);
#endif
    EXPECT_TRUE(monitor.isRunning());
  }
}

} // namespace
