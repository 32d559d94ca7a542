// Traffic view benchmark: the view alone, shown at the monitor window's size
// and fed the way the hexadecimal preset feeds it ("XX " for every byte, no
// line breaks), 200-byte chunks at 20 kB/s each way in the two sides'
// colours. Prints the CPU share of one core that the feeding timer takes
// alone, then with the view keeping the program's default character limit of
// 25000, keeping everything, and keeping everything from full; then how long
// one display text of 1 MiB and one of 10 MiB take to append and paint.

#include "trafficview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kSeconds = 10;
constexpr int kChunkBytes = 200;
constexpr int kBytesPerSecond = 40000; // both sides together
constexpr qint64 kDefaultLimit = 25000;

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What the hexadecimal preset makes of `bytes` bytes.
QByteArray hexText(qsizetype bytes, int seed) {
  QByteArray text;
  text.reserve(bytes * 3);
  for (qsizetype i = 0; i < bytes; ++i)
    text += QByteArray::number((i * 7 + seed) & 0xFF, 16).rightJustified(2, '0').toUpper() + ' ';
  return text;
}

// Feeds the view for kSeconds from a 1 ms timer, as the program's polls do,
// and returns the CPU share of one core it took. A limit of 0 keeps all; a
// negative one feeds nothing, to measure the timer alone. The view starts
// out holding `held`.
double feed(TrafficView &view, qint64 limit, const QByteArray &held = {}) {
  const QByteArray chunks[2] = {hexText(kChunkBytes, 0), hexText(kChunkBytes, 1)};
  const QColor colours[2] = {Qt::black, Qt::blue};
  view.clearView();
  view.appendText(held, Qt::black);
  qint64 sent = 0;
  QElapsedTimer clock;
  // A loop of its own: quitting the application's would close the view.
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const qint64 due = clock.elapsed() * kBytesPerSecond / 1000 / kChunkBytes;
    for (; sent < due && limit >= 0; ++sent) {
      const QByteArray &text = chunks[sent & 1];
      if (limit > 0 && view.characterCount() + text.size() > limit)
        view.clearView();
      view.appendText(text, colours[sent & 1]);
    }
    if (clock.elapsed() >= kSeconds * 1000)
      loop.quit();
  });
  const double cpuBefore = cpuSeconds();
  clock.start();
  poll.start(1);
  loop.exec();
  return 100.0 * (cpuSeconds() - cpuBefore) / (clock.elapsed() / 1000.0);
}

double appendAndPaintMs(TrafficView &view, const QByteArray &text) {
  view.clearView();
  QCoreApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  view.appendText(text, Qt::blue);
  // Brings the text in at once instead of at the next refresh.
  view.scrollToEnd();
  view.viewport()->repaint();
  QCoreApplication::processEvents();
  return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TrafficView view;
  view.resize(760, 210);
  view.show();
  QCoreApplication::processEvents();

  std::printf("hexadecimal preset, %d-byte chunks, %d kB/s, view %dx%d px, %d s each:\n",
              kChunkBytes, kBytesPerSecond / 1000, view.width(), view.height(), kSeconds);
  const double idle = feed(view, -1);
  std::printf("  1 ms timer alone:       %5.1f %% of one core\n", idle);
  const double limited = feed(view, kDefaultLimit);
  std::printf("  limit %lld characters: %5.1f %% of one core\n", qlonglong(kDefaultLimit), limited);
  std::fflush(stdout);
  const double unlimited = feed(view, 0);
  std::printf("  no limit:               %5.1f %% of one core (view holds %lld characters at the "
              "end)\n",
              unlimited, qlonglong(view.plainText().size()));
  std::fflush(stdout);
  // Starting full, the view drops its oldest text again and again.
  const double full = feed(view, 0, hexText(TrafficView::kMaxKeptChars / 3, 2));
  std::printf("  no limit, view full:    %5.1f %% of one core (view holds %lld characters at the "
              "end)\n",
              full, qlonglong(view.plainText().size()));
  std::fflush(stdout);
  for (const int mib : {1, 10}) {
    const QByteArray text = hexText(mib * 1024 * 1024 / 3 + 1, 0).left(mib * 1024 * 1024);
    // The first time also pays for fresh memory, one page fault per page.
    const double first = appendAndPaintMs(view, text);
    std::printf("  one %2d MiB display text: append and paint %5.1f ms, again %5.1f ms\n", mib,
                first, appendAndPaintMs(view, text));
    std::fflush(stdout);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("  peak memory %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
