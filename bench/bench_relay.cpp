// Relay benchmark: the monitor between an application and a device, both
// played over pseudo-terminals, against a direct pseudo-terminal pair.
// Prints throughput each way, round-trip latency and idle CPU use.

#include "analyse.h"
#include "benchio.h"
#include "moniteur.h"
#include "portbox.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

constexpr size_t kVolume = 16u << 20;
constexpr int kRoundTrips = 1000;
constexpr int kIdleSeconds = 10;

struct Pair {
  int master = -1;
  int slave = -1;
  QString slavePath;
};

void makeRaw(int fd) {
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
}

Pair openPair() {
  Pair p;
  p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ::grantpt(p.master);
  ::unlockpt(p.master);
  p.slavePath = QString::fromLocal8Bit(::ptsname(p.master));
  p.slave = ::open(p.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  makeRaw(p.slave);
  return p;
}

struct Transfer {
  double mbPerSecond = 0;
  bool intact = false;
};

Transfer transfer(int from, int to, const QByteArray &payload) {
  QByteArray received(payload.size(), '\0');
  const auto start = benchio::Clock::now();
  std::thread writer([&] { benchio::writeAll(from, payload.constData(), size_t(payload.size())); });
  const size_t got = benchio::readAll(to, received.data(), size_t(received.size()), 120000);
  const auto end = benchio::Clock::now();
  writer.join();
  received.resize(qsizetype(got));
  return {double(got) / 1e6 / benchio::seconds(start, end), received == payload};
}

struct Latency {
  double medianMs = 0;
  double p99Ms = 0;
  bool intact = true;
};

// The application end writes one byte; the device end echoes it back.
Latency roundTrips(int appFd, int deviceFd) {
  std::vector<double> ms;
  Latency result;
  for (int i = 0; i < kRoundTrips; ++i) {
    const char out = char(i & 0xff);
    char echoed = 0, back = 0;
    const auto start = benchio::Clock::now();
    benchio::writeAll(appFd, &out, 1);
    result.intact &= benchio::readAll(deviceFd, &echoed, 1, 5000) == 1 && echoed == out;
    benchio::writeAll(deviceFd, &echoed, 1);
    result.intact &= benchio::readAll(appFd, &back, 1, 5000) == 1 && back == out;
    ms.push_back(benchio::seconds(start, benchio::Clock::now()) * 1000);
  }
  std::sort(ms.begin(), ms.end());
  result.medianMs = ms[ms.size() / 2];
  result.p99Ms = ms[ms.size() * 99 / 100];
  return result;
}

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto toSeconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

void printRow(const char *what, const Transfer &monitor, const Transfer &direct) {
  std::printf("%-28s %10.1f MB/s %-7s %10.1f MB/s %s\n", what, monitor.mbPerSecond,
              monitor.intact ? "intact" : "DAMAGED", direct.mbPerSecond,
              direct.intact ? "intact" : "DAMAGED");
}

void run(int appFd, int deviceFd, const Pair &direct) {
  QByteArray payload(kVolume, Qt::Uninitialized);
  QRandomGenerator gen(2026);
  for (char &c : payload)
    c = char(gen.bounded(256));
  std::printf("%-28s %-23s %s\n", "", "through the monitor", "direct pty pair");
  printRow("application -> device", transfer(appFd, deviceFd, payload),
           transfer(direct.slave, direct.master, payload));
  printRow("device -> application", transfer(deviceFd, appFd, payload),
           transfer(direct.master, direct.slave, payload));
  const Latency viaMonitor = roundTrips(appFd, deviceFd);
  const Latency viaPair = roundTrips(direct.slave, direct.master);
  std::printf("%-28s median %.3f ms, p99 %.3f ms %s | median %.3f ms, p99 %.3f ms\n",
              "round trip (1 byte)", viaMonitor.medianMs, viaMonitor.p99Ms,
              viaMonitor.intact ? "intact" : "DAMAGED", viaPair.medianMs, viaPair.p99Ms);
  const double before = processCpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  const double used = processCpuSeconds() - before;
  std::printf("%-28s %.3f %% of one core over %d s\n", "idle CPU, both sides open",
              100.0 * used / kIdleSeconds, kIdleSeconds);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Analyse top;
  top.load();
  const Pair device = openPair();
  top.moniteur()->setBoxText(top.moniteur()->INP_COMM, device.slavePath);
  const int appFd = ::open("COM1", O_RDWR | O_NOCTTY | O_NONBLOCK);
  makeRaw(appFd);
  const Pair direct = openPair();
  std::thread worker([&] {
    run(appFd, device.master, direct);
    QMetaObject::invokeMethod(&app, [&top] { top.close(); });
  });
  QObject::connect(&top, &Analyse::unloaded, &app, &QApplication::quit);
  app.exec();
  worker.join();
  return 0;
}
