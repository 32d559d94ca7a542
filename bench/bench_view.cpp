// View benchmark: a device streams 1 MB/s for 10 s through the monitor to an
// application while the view renders every chunk with time stamps on. Prints
// whether every byte arrived, the longest event-loop stall, the display-text
// bytes per second the view absorbed and the peak memory. Without arguments
// it runs itself once with the hexadecimal preset and once with ASCII2.

#include "analyse.h"
#include "benchio.h"
#include "moniteur.h"
#include "portbox.h"
#include "trafficview.h"
#include "windowpart.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>

namespace {

constexpr int kSeconds = 10;
constexpr int kBytesPerMs = 1000; // 1 MB/s

void makeRaw(int fd) {
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
}

int runOne(const QString &preset, int argc, char **argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Analyse top;
  top.load();
  Moniteur *m = top.moniteur();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ::grantpt(master);
  ::unlockpt(master);
  const QString slavePath = QString::fromLocal8Bit(::ptsname(master));
  const int slaveKeep = ::open(slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  makeRaw(slaveKeep);
  m->setBoxText(part<PortBox>(m, "INP_COMM"), slavePath);
  const int appFd = ::open("COM1", O_RDWR | O_NOCTTY | O_NONBLOCK);
  makeRaw(appFd);
  (preset == "hex" ? part<QPushButton>(&top, "MODE_HEX") : part<QPushButton>(&top, "ASCII2"))
      ->click();
  part<QCheckBox>(m, "SW_TIMESTAMP")->setChecked(true);

  QByteArray stream(kSeconds * 1000 * kBytesPerMs, Qt::Uninitialized);
  QRandomGenerator gen(7);
  for (char &c : stream)
    c = char(gen.bounded(256));
  QByteArray received(stream.size(), '\0');
  std::atomic<size_t> got{0};
  std::thread device([&] {
    const auto start = benchio::Clock::now();
    for (int ms = 0; ms < kSeconds * 1000; ++ms) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
      benchio::writeAll(master, stream.constData() + qsizetype(ms) * kBytesPerMs, kBytesPerMs);
    }
  });
  std::thread application([&] {
    got =
        benchio::readAll(appFd, received.data(), size_t(received.size()), kSeconds * 1000 + 20000);
  });
  // The longest gap between two ticks of a 10 ms timer is the longest stall.
  QElapsedTimer sinceTick;
  qint64 worstGapMs = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (sinceTick.isValid())
      worstGapMs = qMax(worstGapMs, sinceTick.elapsed());
    sinceTick.start();
  });
  probe.start(10);
  QElapsedTimer clock;
  clock.start();
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (got.load() == size_t(stream.size()) || clock.elapsed() > (kSeconds + 20) * 1000) {
      done.stop();
      top.close(); // the shutdown sequence ends the event loop
    }
  });
  QObject::connect(&top, &Analyse::unloaded, &app, &QApplication::quit);
  done.start(50);
  app.exec();
  const double seconds = clock.elapsed() / 1000.0;
  device.join();
  application.join();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%-7s every byte intact: %s | longest event-loop stall: %lld ms (10 ms ticks) | "
              "view absorbed %.2f MB/s of display text | peak memory %.1f MiB\n",
              qPrintable(preset), received == stream ? "yes" : "NO", qlonglong(worstGapMs - 10),
              part<TrafficView>(m, "ECRALL")->totalAppended() / 1e6 / seconds,
              usage.ru_maxrss / 1024.0);
  std::fflush(stdout);
  return received == stream ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does, so the relay thread is measured on its own dispatcher.
  if (!qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB"))
    qputenv("QT_NO_THREADED_GLIB", "1");
  if (argc > 1)
    return runOne(QString::fromLocal8Bit(argv[1]), argc, argv);
  int failures = 0;
  for (const char *preset : {"hex", "ascii2"}) {
    QProcess self;
    self.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    self.start(QString::fromLocal8Bit(argv[0]), {preset});
    self.waitForFinished(-1);
    failures += self.exitCode() != 0;
  }
  return failures;
}
