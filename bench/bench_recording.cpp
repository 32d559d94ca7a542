// Recording benchmark: the real program, headless, between an application
// and a device played over pseudo-terminals by threads of this benchmark,
// carrying 1 MB/s each way for some seconds, in turns without and with
// --record. Every byte must arrive exactly at both ends, and the recording's
// data records must hold exactly each side's bytes in order. Prints the
// monitor process's CPU (from /proc/PID/stat over the transfer, as a share of
// one core) without and with the recording and the growth, its peak memory
// (VmHWM), the bytes lost and the load average of each turn, and the medians
// of the turns, taken in alternation so that a slow spell of the machine
// falls on both kinds. Then replays the last recording with no device, the
// application sending its part at full speed: the device's part must come
// back exactly, and the program's peak memory shows what it held.

#include "benchio.h"
#include "recordingreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 1000000; // bytes a second, each way
constexpr int kBlock = 4000;   // what the players write at a time
constexpr int kSeconds = 8;
constexpr int kTurns = 3; // of each kind
constexpr int kSettleMs = 10000;

QByteArray randomBytes(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator gen(seed);
  gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
  return bytes;
}

QString loadAverage() {
  QFile file("/proc/loadavg");
  if (!file.open(QIODevice::ReadOnly))
    return "?";
  return QString::fromLatin1(file.readAll()).section(' ', 0, 2);
}

// utime + stime of a process in seconds.
double processCpu(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray text = stat.readAll();
  // The command's name may hold spaces; the fields after it do not.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13)
    return -1;
  const double ticks = double(::sysconf(_SC_CLK_TCK));
  return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

long peakMemoryKiB(qint64 pid) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

bool holds(qint64 pid, const QString &path) {
  const QDir fds(QString("/proc/%1/fd").arg(pid));
  for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
    if (fd.symLinkTarget() == path)
      return true;
  return false;
}

template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs) {
  const auto deadline = benchio::Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (benchio::Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The device: a pseudo-terminal whose slave the monitor opens. The benchmark
// keeps only the master, so every open of the slave is the monitor's.
struct Device {
  int master = -1;
  QString path;

  Device() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
      path = QString::fromLocal8Bit(::ptsname(master));
  }
  ~Device() {
    if (master >= 0)
      ::close(master);
  }
};

// The application's open makes the monitor open the device side again; the
// transfer starts once that open has been seen.
bool awaitDeviceReopen(int watch, int timeoutMs) {
  const auto deadline = benchio::Clock::now() + std::chrono::milliseconds(timeoutMs);
  alignas(inotify_event) char buffer[4096];
  while (benchio::Clock::now() < deadline) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0)
      continue;
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      if (event->mask & IN_OPEN)
        return true;
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// Writes `payload` at kRate in blocks of kBlock.
void play(int fd, const QByteArray &payload) {
  const auto period = std::chrono::nanoseconds(1000000000LL * kBlock / kRate);
  auto next = benchio::Clock::now();
  for (qsizetype at = 0; at < payload.size(); at += kBlock) {
    const size_t size = size_t(std::min<qsizetype>(kBlock, payload.size() - at));
    if (!benchio::writeAll(fd, payload.constData() + at, size))
      return;
    next += period;
    std::this_thread::sleep_until(next);
  }
}

struct Turn {
  bool recording = false;
  bool started = false;
  double cpuPercent = 0;
  long peakKiB = 0;
  qint64 lostToDevice = 0;
  qint64 lostToApp = 0;
  bool intact = false;
  bool recorded = false; // the data records hold exactly each side's bytes
  QString load;
  QString problem;
};

struct Payloads {
  QByteArray fromApp;
  QByteArray fromDevice;
};

// The transfer both ways at once; answers the monitor's CPU share meanwhile.
double transfer(qint64 pid, int app, int device, const Payloads &p, Turn &turn) {
  QByteArray atDevice(p.fromApp.size(), '\0');
  QByteArray atApp(p.fromDevice.size(), '\0');
  size_t gotAtDevice = 0, gotAtApp = 0;
  const int timeoutMs = (kSeconds + 30) * 1000;
  const double cpu0 = processCpu(pid);
  const auto start = benchio::Clock::now();
  std::thread appWriter(play, app, std::cref(p.fromApp));
  std::thread deviceWriter(play, device, std::cref(p.fromDevice));
  std::thread deviceReader([&] {
    gotAtDevice = benchio::readAll(device, atDevice.data(), size_t(atDevice.size()), timeoutMs);
  });
  gotAtApp = benchio::readAll(app, atApp.data(), size_t(atApp.size()), timeoutMs);
  deviceReader.join();
  appWriter.join();
  deviceWriter.join();
  const double wall = benchio::seconds(start, benchio::Clock::now());
  const double cpu = processCpu(pid) - cpu0;
  turn.lostToDevice = p.fromApp.size() - qint64(gotAtDevice);
  turn.lostToApp = p.fromDevice.size() - qint64(gotAtApp);
  turn.intact = atDevice == p.fromApp && atApp == p.fromDevice;
  return 100.0 * cpu / wall;
}

bool recordingHolds(const QString &path, const Payloads &p, QString *problem) {
  RecordingReader reader;
  if (!reader.open(path)) {
    *problem = reader.error();
    return false;
  }
  QByteArray app, device;
  while (!reader.atEnd())
    for (const RecordEntry &e : reader.read(4 * RecordingReader::kReadBlock))
      if (e.type == RecordEntry::Type::Data)
        (e.side == Side::Device ? device : app).append(e.bytes);
  if (reader.skippedLines() > 0 || !reader.error().isEmpty())
    *problem = QString("%1 lines skipped %2").arg(reader.skippedLines()).arg(reader.error());
  return app == p.fromApp && device == p.fromDevice && problem->isEmpty();
}

// Starts the program headless in `folder` and waits for its virtual port's
// link and, when given, for it to hold the device open.
bool startMonitor(QProcess &monitor, const QString &program, const QString &folder,
                  const QStringList &args, const QString &device) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    env.remove(name);
  monitor.setProcessEnvironment(env);
  monitor.setWorkingDirectory(folder);
  monitor.start(program, QStringList{"--headless", "--virtual", "COM1", "--line", "115200"} + args);
  const bool started = monitor.waitForStarted(5000);
  const qint64 pid = monitor.processId();
  const QString link = folder + "/COM1";
  return started && waitUntil(
                        [&] {
                          return QFileInfo(link).isSymLink() &&
                                 (device.isEmpty() || holds(pid, device));
                        },
                        kSettleMs);
}

// A turn of the live transfer; the recording, when there is one, is copied
// to `keepAs` for the replay.
Turn runTurn(const QString &program, bool recording, const Payloads &p, const QString &keepAs) {
  Turn turn;
  turn.recording = recording;
  QTemporaryDir dir;
  Device device;
  if (!dir.isValid() || device.path.isEmpty()) {
    turn.problem = "no folder or pseudo-terminal";
    return turn;
  }
  const QString record = dir.filePath("talk.jsonl");
  QStringList args = {"--device", device.path};
  if (recording)
    args << "--record" << record;
  QProcess monitor;
  if (!startMonitor(monitor, program, dir.path(), args, device.path)) {
    turn.problem = "the monitor did not start: " + monitor.readAllStandardError();
    return turn;
  }
  const qint64 pid = monitor.processId();
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watch, QFile::encodeName(device.path).constData(), IN_OPEN);
  const int app = ::open(QFile::encodeName(dir.filePath("COM1")).constData(),
                         O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (app < 0 || !awaitDeviceReopen(watch, kSettleMs))
    turn.problem = "the device side was not opened again after the application's open";
  ::close(watch);
  turn.started = true;
  turn.load = loadAverage();
  turn.cpuPercent = transfer(pid, app, device.master, p, turn);
  turn.peakKiB = peakMemoryKiB(pid);
  if (app >= 0)
    ::close(app);
  monitor.terminate();
  if (!monitor.waitForFinished(10000) || monitor.exitCode() != 0)
    turn.problem += " the monitor did not end cleanly: " + monitor.readAllStandardError();
  if (recording)
    turn.recorded = recordingHolds(record, p, &turn.problem);
  if (recording && !keepAs.isEmpty()) {
    QFile::remove(keepAs);
    QFile::copy(record, keepAs);
  }
  return turn;
}

// The recording played back with no device at full speed: the application
// sends its part as fast as the port takes it and must get the device's part
// exactly, with no mismatch told; the program's peak memory shows what the
// replay holds of the file.
bool replayTurn(const QString &program, const QString &recording, const Payloads &p) {
  QTemporaryDir dir;
  QProcess monitor;
  if (!dir.isValid() || !startMonitor(monitor, program, dir.path(),
                                      {"--replay", recording, "--replay-speed", "0"}, QString())) {
    std::printf("replay: the monitor did not start: %s\n",
                monitor.readAllStandardError().constData());
    return false;
  }
  const int app = ::open(QFile::encodeName(dir.filePath("COM1")).constData(),
                         O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const QString load = loadAverage();
  QByteArray atApp(p.fromDevice.size(), '\0');
  const auto start = benchio::Clock::now();
  std::thread writer(
      [&] { benchio::writeAll(app, p.fromApp.constData(), size_t(p.fromApp.size()), 60000); });
  const size_t got = benchio::readAll(app, atApp.data(), size_t(atApp.size()), 60000);
  writer.join();
  const double took = benchio::seconds(start, benchio::Clock::now());
  const long peakKiB = peakMemoryKiB(monitor.processId());
  if (app >= 0)
    ::close(app);
  monitor.terminate();
  const bool ended = monitor.waitForFinished(10000) && monitor.exitCode() == 0;
  const QByteArray told = monitor.readAllStandardError();
  const bool mismatched = told.contains("replay:");
  const bool intact = atApp == p.fromDevice;
  std::printf("replay of the %.1f MB recording at speed 0: %s in %.1f s, %s, peak %.1f MiB, "
              "load %s%s\n",
              double(QFileInfo(recording).size()) / 1e6, intact ? "intact" : "DAMAGED", took,
              mismatched ? "MISMATCHES TOLD" : "no mismatch", peakKiB / 1024.0, qPrintable(load),
              ended ? "" : ", did not end cleanly");
  if (!intact)
    std::printf("replay: %zu of %lld bytes came\n", got,
                static_cast<long long>(p.fromDevice.size()));
  return intact && !mismatched && ended;
}

void printTurn(const Turn &t) {
  std::printf("%-18s CPU %5.1f %% of one core, peak %6.1f MiB, lost %lld/%lld, %s%s, load %s%s%s\n",
              t.recording ? "with --record" : "without", t.cpuPercent, t.peakKiB / 1024.0,
              static_cast<long long>(t.lostToDevice), static_cast<long long>(t.lostToApp),
              t.intact ? "intact" : "DAMAGED",
              t.recording ? (t.recorded ? ", recording exact" : ", recording WRONG") : "",
              qPrintable(t.load), t.problem.isEmpty() ? "" : " | ", qPrintable(t.problem));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QCoreApplication qapp(argc, argv);
  const QString program = QStringLiteral(OSTREL_PROGRAM);
  const qsizetype volume = qsizetype(kRate) * kSeconds;
  const Payloads payloads{randomBytes(volume, 21), randomBytes(volume, 12)};
  std::printf("ostrel-monitor --headless, %d s at %d B/s each way in %d-byte writes, %d turns "
              "of each kind in alternation\n",
              kSeconds, kRate, kBlock, kTurns);
  std::printf("lost: application -> device / device -> application, in bytes\n");
  QTemporaryDir kept;
  const QString lastRecording = kept.filePath("talk.jsonl");
  std::vector<double> without, with, peaks;
  bool allWell = kept.isValid();
  for (int i = 0; i < kTurns; ++i) {
    for (bool recording : {false, true}) {
      const Turn t = runTurn(program, recording, payloads, lastRecording);
      printTurn(t);
      allWell &= t.started && t.intact && (!recording || t.recorded);
      (recording ? with : without).push_back(t.cpuPercent);
      if (recording)
        peaks.push_back(double(t.peakKiB) / 1024.0);
    }
  }
  const double a = median(without), b = median(with);
  std::printf("median CPU: without %.1f %%, with --record %.1f %% of one core: growth %.1f points "
              "(target <= 10)\n",
              a, b, b - a);
  std::printf("peak memory with --record: median %.1f MiB, highest %.1f MiB (target < 150)\n",
              median(peaks), peaks.empty() ? 0.0 : *std::max_element(peaks.begin(), peaks.end()));
  allWell &= replayTurn(program, lastRecording, payloads);
  std::printf("%s\n", allWell ? "every byte arrived, every byte is on record and replayed"
                              : "SOMETHING WAS LOST OR WRONG");
  return allWell ? 0 : 1;
}
