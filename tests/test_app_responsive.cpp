// A display text of a mebibyte never holds up forwarding: the real program
// keeps relaying with a short round trip and still ends promptly on SIGTERM.

#include "configfile.h"
#include "presets.h"
#include "ptypair.h"
#include "runningmonitor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRoundTrips = 1000;
constexpr double kP99LimitMs = 50;
constexpr int kTermLimitMs = 5000;

// Reads exactly `count` bytes without any event loop; false on a timeout.
bool readExactly(int fd, char *out, size_t count, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  size_t got = 0;
  while (got < count) {
    pollfd pfd{fd, POLLIN, 0};
    const int left = timeoutMs - int(clock.elapsed());
    if (left <= 0 || ::poll(&pfd, 1, left) <= 0)
      return false;
    const ssize_t n = ::read(fd, out + got, count - got);
    got += size_t(qMax<ssize_t>(n, 0));
  }
  return true;
}

TEST(ResponsiveTest, AMebibyteTableEntryNeitherDelaysForwardingNorTheEnd) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  TableEntries entries = Presets::clear();
  entries[size_t('Z')] = QByteArray(1 << 20, 'm');
  const QStringList fields = {"9600", "None", "8", "1", device.slavePath(), "COM1"};
  ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", entries, fields));
  RunningMonitor monitor(QStringLiteral(OSTREL_PROGRAM), dir.path());
  ASSERT_TRUE(monitor.start());
  ASSERT_TRUE(monitor.waitForOpen(device.slavePath()));
  TestTty app = TestTty::openPath(monitor.linkPath());
  ASSERT_TRUE(app.isValid());

  // The byte with the huge entry passes once each way, sixteen at a time.
  char buffer[16];
  const QByteArray zs(16, 'Z');
  ASSERT_EQ(::write(app.fd(), zs.constData(), 16), 16);
  ASSERT_TRUE(readExactly(device.fd(), buffer, 16, 10000));
  ASSERT_EQ(::write(device.fd(), zs.constData(), 16), 16);
  ASSERT_TRUE(readExactly(app.fd(), buffer, 16, 10000));

  std::vector<double> trips;
  for (int i = 0; i < kRoundTrips; ++i) {
    const char out = char('a' + i % 26);
    char in = 0;
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::write(app.fd(), &out, 1), 1);
    ASSERT_TRUE(readExactly(device.fd(), &in, 1, 10000));
    ASSERT_EQ(in, out);
    ASSERT_EQ(::write(device.fd(), &out, 1), 1);
    ASSERT_TRUE(readExactly(app.fd(), &in, 1, 10000));
    ASSERT_EQ(in, out);
    trips.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::sort(trips.begin(), trips.end());
  const double p99 = trips[size_t(kRoundTrips * 99 / 100)];
  std::printf("round trip: median %.3f ms, p99 %.3f ms\n", trips[kRoundTrips / 2], p99);
  EXPECT_LT(p99, kP99LimitMs);

  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(monitor.terminate(kTermLimitMs)) << "SIGTERM was not answered in time";
  std::printf("ended %lld ms after SIGTERM\n", clock.elapsed());
}

} // namespace
