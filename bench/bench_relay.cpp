// Relay benchmark: the monitor between an application and a device, both
// played over pseudo-terminals by threads of this program, with the view
// rendering the hexadecimal preset. Prints throughput each way against
// socat doing the monitor's job in the same run: a pseudo-terminal of its
// own for the application, the device's path opened (the median of seven
// turns each, taken in alternation), round trips while the device streams,
// and the monitor's CPU use (the player threads' own CPU is left out) at a
// few loads and at rest. Throughput is measured with writers that hand over
// as much as the kernel takes, and with writers of 4 KiB pieces, as
// applications write. With --busy a child process spins on one core the
// whole time, as another program would; --cpu measures the CPU use alone
// (for profiling), --throughput the transfers alone; --socat-ptys has socat
// relay between two pseudo-terminals of its own instead.

#include "analyse.h"
#include "benchio.h"
#include "moniteur.h"
#include "portbox.h"
#include "relay.h"
#include "relayengine.h"
#include "windowpart.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

constexpr size_t kVolume = 16u << 20;
constexpr int kRounds = 7;
constexpr int kRoundTrips = 1000;
constexpr int kLoadSeconds = 10;
constexpr size_t kPiece = 4096;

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

int openRaw(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  makeRaw(fd);
  return fd;
}

Pair openPair() {
  Pair p;
  p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ::grantpt(p.master);
  ::unlockpt(p.master);
  p.slavePath = QString::fromLocal8Bit(::ptsname(p.master));
  p.slave = openRaw(p.slavePath);
  return p;
}

double threadCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto toSeconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto toSeconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// CPU time on a thread's or a process's clock, read from any thread.
double threadClockSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// The monitor's own threads: the windows' (the main one) and the relay's.
clockid_t g_windowClock;
clockid_t g_relayClock;
clockid_t g_socatClock;
pid_t g_windowThread;
pid_t g_relayThread;

// How often a thread of this process went to sleep and was woken again.
long wakeups(pid_t thread) {
  QFile status(QString("/proc/self/task/%1/status").arg(thread));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("voluntary_ctxt_switches:"))
      return line.mid(line.indexOf(':') + 1).trimmed().toLong();
  }
  return 0;
}

// CPU spent by the threads that play the application and the device.
std::atomic<double> g_playerCpu{0};

void addPlayerCpu(double seconds) {
  double old = g_playerCpu.load();
  while (!g_playerCpu.compare_exchange_weak(old, old + seconds)) {
  }
}

struct Transfer {
  double mbPerSecond = 0;
  bool intact = false;
  // CPU the monitor's threads spent meanwhile, and socat's process.
  double windowsMs = 0;
  double relayMs = 0;
  double socatMs = 0;
};

// Writes the payload whole (the kernel takes what it can each time), or in
// pieces of `piece` bytes, each written whole before the next.
void writePayload(int fd, const QByteArray &payload, size_t piece) {
  const size_t size = size_t(payload.size());
  const size_t step = piece > 0 ? piece : size;
  for (size_t at = 0; at < size; at += step) {
    if (!benchio::writeAll(fd, payload.constData() + at, std::min(step, size - at)))
      return;
  }
}

Transfer transfer(int from, int to, const QByteArray &payload, size_t piece) {
  QByteArray received(payload.size(), '\0');
  const double windows0 = threadClockSeconds(g_windowClock);
  const double relay0 = threadClockSeconds(g_relayClock);
  const double socat0 = threadClockSeconds(g_socatClock);
  const auto start = benchio::Clock::now();
  std::thread writer([&] { writePayload(from, payload, piece); });
  const size_t got = benchio::readAll(to, received.data(), size_t(received.size()), 120000);
  const auto end = benchio::Clock::now();
  writer.join();
  received.resize(qsizetype(got));
  return {double(got) / 1e6 / benchio::seconds(start, end), received == payload,
          (threadClockSeconds(g_windowClock) - windows0) * 1000,
          (threadClockSeconds(g_relayClock) - relay0) * 1000,
          (threadClockSeconds(g_socatClock) - socat0) * 1000};
}

// Writes `rate` bytes a second in blocks of `block` on `fd` until `stop`, and
// drains `drainFd` meanwhile (when given), so nothing backs up.
void play(int fd, int rate, int block, const std::atomic<bool> &stop, char fill) {
  const double cpu0 = threadCpuSeconds();
  const QByteArray data(block, fill);
  const auto period = std::chrono::nanoseconds(1000000000LL * block / rate);
  auto next = benchio::Clock::now();
  while (!stop) {
    benchio::writeAll(fd, data.constData(), size_t(block));
    next += period;
    std::this_thread::sleep_until(next);
  }
  addPlayerCpu(threadCpuSeconds() - cpu0);
}

void drain(int fd, const std::atomic<bool> &stop) {
  const double cpu0 = threadCpuSeconds();
  char buffer[65536];
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0)
      (void)::read(fd, buffer, sizeof buffer);
  }
  addPlayerCpu(threadCpuSeconds() - cpu0);
}

struct CpuShare {
  double total = 0; // percent of one core
  double windows = 0;
  double relay = 0;
  double windowWakeups = 0; // a second
  double relayWakeups = 0;
};

// The monitor's own CPU while both sides carry `rate` bytes a second each way.
CpuShare loadedCpu(int appFd, int deviceFd, int rate, int block) {
  std::atomic<bool> stop{false};
  g_playerCpu = 0;
  const double before = processCpuSeconds();
  const double windows0 = threadClockSeconds(g_windowClock);
  const double relay0 = threadClockSeconds(g_relayClock);
  const long windowWakeups0 = wakeups(g_windowThread);
  const long relayWakeups0 = wakeups(g_relayThread);
  std::vector<std::thread> players;
  if (rate > 0) {
    players.emplace_back(play, appFd, rate, block, std::cref(stop), 'a');
    players.emplace_back(play, deviceFd, rate, block, std::cref(stop), 'd');
  }
  players.emplace_back(drain, appFd, std::cref(stop));
  players.emplace_back(drain, deviceFd, std::cref(stop));
  std::this_thread::sleep_for(std::chrono::seconds(kLoadSeconds));
  stop = true;
  for (std::thread &t : players)
    t.join();
  const double used = processCpuSeconds() - before - g_playerCpu.load();
  const auto percent = [](double seconds) { return 100.0 * seconds / kLoadSeconds; };
  return {percent(used), percent(threadClockSeconds(g_windowClock) - windows0),
          percent(threadClockSeconds(g_relayClock) - relay0),
          double(wakeups(g_windowThread) - windowWakeups0) / kLoadSeconds,
          double(wakeups(g_relayThread) - relayWakeups0) / kLoadSeconds};
}

void printCpu(const char *what, const CpuShare &cpu) {
  std::printf("%-32s %.3f %% of one core\n", what, cpu.total);
  std::printf("%-32s windows' thread %.3f %% (%.0f wakeups/s), relay thread %.3f %% (%.0f/s)\n", "",
              cpu.windows, cpu.windowWakeups, cpu.relay, cpu.relayWakeups);
}

struct Latency {
  double medianMs = 0;
  double p99Ms = 0;
  bool intact = true;
};

bool awaitMarker(int fd, char marker) {
  char buffer[65536];
  const auto deadline = benchio::Clock::now() + std::chrono::seconds(5);
  while (benchio::Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0)
      continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0 && std::memchr(buffer, marker, size_t(n)))
      return true;
  }
  return false;
}

// The application writes a marker byte; the device echoes it. With a stream,
// the device also sends `streamRate` bytes a second of filler the whole time.
Latency roundTrips(int appFd, int deviceFd, int streamRate) {
  constexpr char kMarker = char(0xA5);
  std::atomic<bool> stop{false};
  std::thread stream;
  if (streamRate > 0)
    stream = std::thread(play, deviceFd, streamRate, 1000, std::cref(stop), 'x');
  std::vector<double> ms;
  Latency result;
  for (int i = 0; i < kRoundTrips; ++i) {
    char got = 0;
    const auto start = benchio::Clock::now();
    benchio::writeAll(appFd, &kMarker, 1);
    result.intact &= benchio::readAll(deviceFd, &got, 1, 5000) == 1 && got == kMarker;
    benchio::writeAll(deviceFd, &kMarker, 1);
    // The filler streams in too: read it in bulk and look for the echo.
    result.intact &= awaitMarker(appFd, kMarker);
    ms.push_back(benchio::seconds(start, benchio::Clock::now()) * 1000);
  }
  stop = true;
  if (stream.joinable())
    stream.join();
  std::sort(ms.begin(), ms.end());
  result.medianMs = ms[ms.size() / 2];
  result.p99Ms = ms[ms.size() * 99 / 100];
  return result;
}

void printTransfer(const char *what, const Transfer &monitor, const Transfer &socat) {
  std::printf("%-32s %8.1f MB/s %-7s | socat %8.1f MB/s %-7s | ratio %.2f\n", what,
              monitor.mbPerSecond, monitor.intact ? "intact" : "DAMAGED", socat.mbPerSecond,
              socat.intact ? "intact" : "DAMAGED",
              socat.mbPerSecond > 0 ? monitor.mbPerSecond / socat.mbPerSecond : 0.0);
  std::printf("%-32s windows' thread %.0f ms, relay thread %.0f ms, socat %.0f ms of CPU\n", "",
              monitor.windowsMs, monitor.relayMs, socat.socatMs);
}

// The median of several transfers, every one of which must arrive intact.
Transfer median(std::vector<Transfer> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Transfer &a, const Transfer &b) { return a.mbPerSecond < b.mbPerSecond; });
  Transfer m = runs[runs.size() / 2];
  m.intact = std::all_of(runs.begin(), runs.end(), [](const Transfer &t) { return t.intact; });
  return m;
}

// The monitor and socat take turns, so that a slow spell of the machine
// falls on both; each figure is the median of its rounds.
void compareTransfers(const char *what, int appFd, int deviceFd, int socatFrom, int socatTo,
                      bool towardDevice, const QByteArray &payload, size_t piece) {
  std::vector<Transfer> monitor, socat;
  for (int round = 0; round < kRounds; ++round) {
    monitor.push_back(towardDevice ? transfer(appFd, deviceFd, payload, piece)
                                   : transfer(deviceFd, appFd, payload, piece));
    socat.push_back(transfer(socatFrom, socatTo, payload, piece));
  }
  printTransfer(what, median(monitor), median(socat));
}

void printLatency(const char *what, const Latency &l) {
  std::printf("%-32s median %.3f ms, p99 %.3f ms %s\n", what, l.medianMs, l.p99Ms,
              l.intact ? "intact" : "DAMAGED");
}

struct Socat {
  QProcess process;
  int app = -1;
  int device = -1;
  Pair devicePair; // the device socat opens, as the monitor opens its own
};

// socat in the monitor's place: a pseudo-terminal of its own offered to the
// application, and the device's path opened, raw both ways. With `ownPtys`
// it relays between two pseudo-terminals of its own instead, where the
// device's bytes enter through a different end of the kernel's pair.
bool startSocat(Socat &s, const QString &dir, bool ownPtys) {
  const QString a = dir + "/socat-app", d = dir + "/socat-device";
  QString deviceAddress = "PTY,link=" + d + ",raw,echo=0";
  if (!ownPtys) {
    s.devicePair = openPair();
    deviceAddress = s.devicePair.slavePath + ",raw,echo=0";
  }
  s.process.start("socat", {"PTY,link=" + a + ",raw,echo=0", deviceAddress});
  if (!s.process.waitForStarted(5000))
    return false;
  const auto deadline = benchio::Clock::now() + std::chrono::seconds(5);
  while (!(QFileInfo(a).exists() && (!ownPtys || QFileInfo(d).exists())) &&
         benchio::Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  s.app = openRaw(a);
  s.device = ownPtys ? openRaw(d) : s.devicePair.master;
  ::clock_getcpuclockid(pid_t(s.process.processId()), &g_socatClock);
  return s.app >= 0 && s.device >= 0;
}

struct Options {
  bool busy = false;
  bool cpuOnly = false;
  bool throughputOnly = false;
  bool socatOwnPtys = false;
};

void measureCpu(int appFd, int deviceFd, QCheckBox *stamps) {
  QMetaObject::invokeMethod(stamps, [stamps] { stamps->setChecked(true); });
  printCpu("CPU, 200 B writes, 20 kB/s each way", loadedCpu(appFd, deviceFd, 20000, 200));
  printCpu("CPU, 1 MB/s each way", loadedCpu(appFd, deviceFd, 1000000, 4000));
  printCpu("CPU, idle, both sides open", loadedCpu(appFd, deviceFd, 0, 0));
}

void run(int appFd, int deviceFd, Socat &socat, QCheckBox *stamps, const Options &options) {
  if (options.cpuOnly) {
    measureCpu(appFd, deviceFd, stamps);
    return;
  }
  QByteArray payload(kVolume, Qt::Uninitialized);
  QRandomGenerator gen(2026);
  for (char &c : payload)
    c = char(gen.bounded(256));
  std::printf("monitor with the hexadecimal preset in its view, against socat\n");
  compareTransfers("application -> device, 16 MiB", appFd, deviceFd, socat.app, socat.device, true,
                   payload, 0);
  compareTransfers("device -> application, 16 MiB", appFd, deviceFd, socat.device, socat.app, false,
                   payload, 0);
  compareTransfers("app -> device, 4 KiB writes", appFd, deviceFd, socat.app, socat.device, true,
                   payload, kPiece);
  compareTransfers("device -> app, 4 KiB writes", appFd, deviceFd, socat.device, socat.app, false,
                   payload, kPiece);
  if (options.throughputOnly)
    return;
  printLatency("round trip, idle", roundTrips(appFd, deviceFd, 0));
  printLatency("round trip, device at 1 MB/s", roundTrips(appFd, deviceFd, 1000000));
  measureCpu(appFd, deviceFd, stamps);
  std::fflush(stdout);
}

// A child that spins on the last core until this process ends, as another
// program keeping that core busy would; -1 when it could not be started.
pid_t startBusyChild() {
  const pid_t child = ::fork();
  if (child != 0)
    return child;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  cpu_set_t cores;
  CPU_ZERO(&cores);
  CPU_SET(std::max(0, int(std::thread::hardware_concurrency()) - 1), &cores);
  ::sched_setaffinity(0, sizeof cores, &cores);
  for (;;)
    asm volatile("" ::: "memory");
}

void stopBusyChild(pid_t child) {
  if (child <= 0)
    return;
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

} // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  for (int i = 1; i < argc; ++i) {
    options.busy |= std::strcmp(argv[i], "--busy") == 0;
    options.cpuOnly |= std::strcmp(argv[i], "--cpu") == 0;
    options.throughputOnly |= std::strcmp(argv[i], "--throughput") == 0;
    options.socatOwnPtys |= std::strcmp(argv[i], "--socat-ptys") == 0;
  }
  // Started before any thread, so the child is a plain copy of this one.
  const pid_t busyChild = options.busy ? startBusyChild() : 0;
  if (options.busy)
    std::printf("with a competing process spinning on core %u\n",
                std::max(1u, std::thread::hardware_concurrency()) - 1);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does, so the relay thread is measured on its own dispatcher.
  if (!qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB"))
    qputenv("QT_NO_THREADED_GLIB", "1");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Socat socat;
  if (!startSocat(socat, dir.path(), options.socatOwnPtys)) {
    std::fprintf(stderr, "bench_relay needs socat (apt-get install socat)\n");
    return 1;
  }
  Analyse top;
  top.load();
  ::pthread_getcpuclockid(::pthread_self(), &g_windowClock);
  g_windowThread = ::gettid();
  g_relayClock = top.relay()->inspect([](RelayEngine *) {
    clockid_t clock{};
    ::pthread_getcpuclockid(::pthread_self(), &clock);
    return clock;
  });
  g_relayThread = top.relay()->inspect([](RelayEngine *) { return ::gettid(); });
  part<QPushButton>(&top, "MODE_HEX")->click();
  const Pair device = openPair();
  top.moniteur()->setBoxText(part<PortBox>(top.moniteur(), "INP_COMM"), device.slavePath);
  const int appFd = openRaw("COM1");
  std::thread worker([&] {
    // The application's open reopens the device side; let that settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run(appFd, device.master, socat, part<QCheckBox>(top.moniteur(), "SW_TIMESTAMP"), options);
    QMetaObject::invokeMethod(&app, [&top] { top.close(); });
  });
  QObject::connect(&top, &Analyse::unloaded, &app, &QApplication::quit);
  app.exec();
  worker.join();
  socat.process.terminate();
  socat.process.waitForFinished(5000);
  stopBusyChild(busyChild);
  return 0;
}
