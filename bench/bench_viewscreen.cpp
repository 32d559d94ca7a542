// What the screen shows of the traffic view during a stream: the real
// program between an application and a device played over pseudo-terminals
// by threads of this program, the view showing the hexadecimal preset with
// the default limit of 25000 characters. While each stream runs, the
// windows' thread looks at the view on the screen every 97 ms (under X the
// server's own pixels, offscreen the window's backing store: what was last
// painted and flushed, as a screenshot would find it) and counts the looks
// that find any text. Prints that share for each stream, with the windows'
// thread's CPU share of one core, the looks' own cost left out. Run it under
// Xvfb (xvfb-run -a bench/bench_viewscreen) for what a user's screen shows.

#include "analyse.h"
#include "benchio.h"
#include "moniteur.h"
#include "portbox.h"
#include "trafficview.h"
#include "windowpart.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

constexpr int kSeconds = 8;
constexpr int kLookMs = 97; // off the beat of the 40 ms hand-overs and refreshes

struct Stream {
  const char *what;
  int rate; // bytes a second each way that streams
  int block;
  bool fromApplication;
};

const Stream kStreams[] = {
    {"500 kB/s one way (device)", 500000, 4000, false},
    {"20 kB/s each way, 200 B writes", 20000, 200, true},
    {"200 kB/s each way, 4000 B writes", 200000, 4000, true},
    {"1 MiB/s each way, 4000 B writes", 1 << 20, 4000, true},
};

int openRaw(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

double clockSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return double(t.tv_sec) + t.tv_nsec / 1e9;
}

void play(int fd, int rate, int block, const std::atomic<bool> &stop) {
  const QByteArray data(block, 'x');
  const auto period = std::chrono::nanoseconds(1000000000LL * block / rate);
  auto next = benchio::Clock::now();
  while (!stop) {
    benchio::writeAll(fd, data.constData(), size_t(block));
    next += period;
    std::this_thread::sleep_until(next);
  }
}

void drain(int fd, const std::atomic<bool> &stop) {
  char buffer[65536];
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0)
      (void)::read(fd, buffer, sizeof buffer);
  }
}

// Looks at the view on the screen from the windows' thread.
class Looker {
public:
  explicit Looker(TrafficView *view) : m_view(view) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
  }
  void start() {
    m_looks = m_withText = 0;
    m_lookSeconds = 0;
    m_timer.start(kLookMs);
  }
  void stop() { m_timer.stop(); }
  int looks() const { return m_looks; }
  int withText() const { return m_withText; }
  double lookSeconds() const { return m_lookSeconds; }

private:
  void look() {
    const double cpu0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    QWidget *port = m_view->viewport();
    QWidget *window = m_view->window();
    const QPoint at = port->mapTo(window, QPoint(0, 0));
    const QImage image =
        window->screen()
            ->grabWindow(window->winId(), at.x(), at.y(), port->width(), port->height())
            .toImage();
    ++m_looks;
    m_withText += hasInk(image);
    m_lookSeconds += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  }
  static bool hasInk(const QImage &image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) != QColor(Qt::white))
          return true;
    return false;
  }

  TrafficView *m_view;
  QTimer m_timer;
  int m_looks = 0;
  int m_withText = 0;
  double m_lookSeconds = 0;
};

void runStream(const Stream &s, int appFd, int deviceFd, Looker &looker, clockid_t windows) {
  QMetaObject::invokeMethod(
      qApp, [&looker] { looker.start(); }, Qt::BlockingQueuedConnection);
  const double windows0 = clockSeconds(windows);
  std::atomic<bool> stop{false};
  std::vector<std::thread> players;
  players.emplace_back(play, deviceFd, s.rate, s.block, std::cref(stop));
  if (s.fromApplication)
    players.emplace_back(play, appFd, s.rate, s.block, std::cref(stop));
  players.emplace_back(drain, appFd, std::cref(stop));
  players.emplace_back(drain, deviceFd, std::cref(stop));
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  stop = true;
  for (std::thread &t : players)
    t.join();
  QMetaObject::invokeMethod(
      qApp, [&looker] { looker.stop(); }, Qt::BlockingQueuedConnection);
  const double windowsCpu = clockSeconds(windows) - windows0 - looker.lookSeconds();
  std::printf("%-34s text in %3d of %3d looks (%5.1f %%) | windows' thread %5.2f %% of one core\n",
              s.what, looker.withText(), looker.looks(),
              100.0 * looker.withText() / std::max(looker.looks(), 1),
              100.0 * windowsCpu / kSeconds);
}

} // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does, so the relay thread runs on its own dispatcher.
  if (!qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB"))
    qputenv("QT_NO_THREADED_GLIB", "1");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Analyse top;
  top.load();
  clockid_t windows{};
  ::pthread_getcpuclockid(::pthread_self(), &windows);
  part<QPushButton>(&top, "MODE_HEX")->click();
  Moniteur *monitor = top.moniteur();
  // Nothing may cover the view where no window manager keeps the windows apart.
  monitor->raise();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ::grantpt(master);
  ::unlockpt(master);
  const int slave = openRaw(QString::fromLocal8Bit(::ptsname(master)));
  monitor->setBoxText(part<PortBox>(monitor, "INP_COMM"),
                      QString::fromLocal8Bit(::ptsname(master)));
  const int appFd = openRaw("COM1");
  if (master < 0 || slave < 0 || appFd < 0) {
    std::fprintf(stderr, "bench_viewscreen: could not open the pseudo-terminals\n");
    return 1;
  }
  auto *view = part<TrafficView>(monitor, "ECRALL");
  Looker looker(view);
  std::printf("platform %s, view %dx%d px, hexadecimal preset, limit 25000, %d s each, a look "
              "every %d ms\n",
              qPrintable(QGuiApplication::platformName()), view->viewport()->width(),
              view->viewport()->height(), kSeconds, kLookMs);
  std::thread worker([&] {
    // The application's open reopens the device side; let that settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const Stream &s : kStreams)
      runStream(s, appFd, master, looker, windows);
    QMetaObject::invokeMethod(&app, [&top] { top.close(); });
  });
  QObject::connect(&top, &Analyse::unloaded, &app, &QApplication::quit);
  app.exec();
  worker.join();
  return 0;
}
