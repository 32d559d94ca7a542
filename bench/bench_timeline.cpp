// Timeline and recording benchmark. Writes a recording of about 100 MB,
// opens it in the timeline window and prints how long loading took, the
// longest stall of the window's event loop meanwhile, the rows and the
// memory before and after, then the time a search takes for a byte sequence
// near the end; once with chunks of up to 1 kB, once with the few bytes a
// chunk of a serial line mostly holds.
// Then records 1 MB/s each way for a few seconds through the recording
// writer on the event loop and prints the CPU that costs (as a share of one
// core, over the same loop without a recording) and whether every byte is in
// the file.

#include "epochclock.h"
#include "recordformat.h"
#include "recordingreader.h"
#include "recordingwriter.h"
#include "timelinefilter.h"
#include "timelinemodel.h"
#include "timelinewindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>

#include <malloc.h>

namespace {

constexpr qint64 kFileBytes = 100LL * 1000 * 1000;
const QByteArray kNeedle = "\x01NEEDLE\xfe";

double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A line of /proc/self/status in KiB: VmHWM the peak, VmRSS the present.
long memoryKiB(const QByteArray &key) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(key.size()).trimmed().split(' ').first().toLong();
  return -1;
}

// What the heap holds in use, in KiB: the memory that is live, as opposed
// to what the allocator keeps for reuse.
long heapKiB() {
  const struct mallinfo2 info = ::mallinfo2();
  return long((info.uordblks + info.hblkhd) / 1024);
}

// From here on VmHWM is the peak of what follows (Linux 4.0 and later).
void resetPeakMemory() {
  QFile clear("/proc/self/clear_refs");
  if (clear.open(QIODevice::WriteOnly))
    clear.write("5");
}

// Chunks of 1..maxChunk bytes both ways, an event now and then, and the
// needle in a chunk at 99 % of the file.
bool writeLargeRecording(const QString &path, int maxChunk, qint64 *records) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QRandomGenerator gen(7);
  qint64 t = EpochClock::nowMicros() - 3600LL * 1'000'000;
  qint64 size = 0;
  bool needlePlaced = false;
  file.write(RecordFormat::header(t, {{"program", "ostrel-monitor"}, {"version", "bench"}}));
  while (size < kFileBytes) {
    t += gen.bounded(2000);
    QByteArray line;
    if (gen.bounded(200) == 0) {
      line = RecordFormat::event(RelayEvent::lines(t, Side::Device, RelayEvent::Cts,
                                                   gen.bounded(2) ? RelayEvent::Cts : 0));
    } else {
      QByteArray chunk(1 + gen.bounded(maxChunk), Qt::Uninitialized);
      for (char &c : chunk)
        c = char('a' + gen.bounded(26));
      if (!needlePlaced && size > kFileBytes / 100 * 99) {
        chunk.insert(chunk.size() / 2, kNeedle);
        needlePlaced = true;
      }
      line = RecordFormat::data(t, gen.bounded(2) ? Side::Device : Side::Virtual, chunk);
    }
    size += file.write(line);
    ++*records;
  }
  return needlePlaced;
}

// The longest time between two turns of the event loop, from a timer that
// asks for a turn every millisecond.
class StallMeter {
public:
  StallMeter() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      if (m_clock.isValid())
        m_longest = qMax(m_longest, m_clock.nsecsElapsed() / 1'000'000.0);
      m_clock.start();
    });
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.start(1);
  }
  double longestMs() const { return m_longest; }

private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  double m_longest = 0;
};

void benchTimeline(const QString &path) {
  TimelineWindow window;
  window.show();
  // The window's first paint is no part of loading.
  while (!window.windowHandle() || !window.windowHandle()->isExposed())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
  // What the benchmarks before left free goes back to the system, so that
  // the rise is the recording's own.
  ::malloc_trim(0);
  resetPeakMemory();
  const long before = memoryKiB("VmRSS:");
  const long heapBefore = heapKiB();
  QElapsedTimer clock;
  bool loaded = false;
  QObject::connect(&window, &TimelineWindow::loaded, [&] { loaded = true; });
  StallMeter stalls;
  clock.start();
  window.openRecording(path);
  while (!loaded)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double loadS = clock.elapsed() / 1000.0;
  std::printf("timeline: %.1f MB loaded in %.1f s, %d rows, longest event-loop stall %.1f ms "
              "(target <= 100); resident memory %.0f MiB before, %.0f MiB after loading, "
              "peak %.0f MiB; heap in use +%.0f MiB\n",
              QFileInfo(path).size() / 1e6, loadS, window.model()->rowCount(), stalls.longestMs(),
              before / 1024.0, memoryKiB("VmRSS:") / 1024.0, memoryKiB("VmHWM:") / 1024.0,
              (heapKiB() - heapBefore) / 1024.0);
  clock.restart();
  TimelineFilter *filter = window.filter();
  const auto found =
      window.model()->find(kNeedle, -1, true, [filter](int row) { return filter->accepts(row); });
  const double searchMs = clock.nsecsElapsed() / 1e6;
  std::printf("timeline: search from the top for a byte sequence near the end: %s at row %d of "
              "%d in %.1f ms\n",
              found ? "found" : "NOT FOUND", found.value_or(-1), window.model()->rowCount(),
              searchMs);
}

// The live session at 1 MB/s each way, as the relay hands it over: the
// application's bytes in chunks of about 1 kB, the device's in bursts of
// 10 kB, every 10 ms.
void benchLiveTimeline() {
  constexpr int kSeconds = 5;
  TimelineWindow window;
  window.show();
  while (!window.windowHandle() || !window.windowHandle()->isExposed())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const QByteArray appChunk(1000, 'a');
  const QByteArray deviceChunk(10'000, 'd');
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = EpochClock::nowMicros();
    for (int i = 0; i < 10; ++i)
      window.addChunk(Side::Virtual, appChunk, now);
    window.addChunk(Side::Device, deviceChunk, now);
  });
  StallMeter stalls;
  QElapsedTimer wall;
  const double cpu0 = cpuSeconds();
  wall.start();
  tick.start(10);
  while (wall.elapsed() < kSeconds * 1000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  tick.stop();
  std::printf("timeline live: 1 MB/s each way for %d s, %d rows: CPU %.1f %% of one core, "
              "longest event-loop stall %.1f ms\n",
              kSeconds, window.model()->rowCount(),
              (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0) * 100, stalls.longestMs());
}

// The table at its bound of a million rows, where the oldest tenth goes at once.
void benchFullTimeline() {
  TimelineWindow window;
  window.show();
  while (!window.windowHandle() || !window.windowHandle()->isExposed())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const long before = memoryKiB("VmRSS:");
  const qint64 start = EpochClock::nowMicros();
  const QByteArray small(16, 's');
  for (qsizetype at = 0; at < window.model()->maxRows();) {
    QList<RecordEntry> batch;
    for (; at < window.model()->maxRows() && batch.size() < 10'000; ++at)
      batch.append(RecordEntry::data(start + at, Side::Device, small));
    window.model()->appendEntries(batch);
  }
  QCoreApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  window.model()->appendChunk(Side::Device, small, EpochClock::nowMicros());
  QCoreApplication::processEvents();
  std::printf("timeline at its bound: one more row dropped the oldest %lld of %lld rows in "
              "%.1f ms; resident memory %.0f MiB (%.0f MiB before filling it)\n",
              static_cast<long long>(window.model()->droppedRows()),
              static_cast<long long>(window.model()->maxRows()), clock.nsecsElapsed() / 1e6,
              memoryKiB("VmRSS:") / 1024.0, before / 1024.0);
}

// 1 MB/s each way, in the 10 ms slices the relay's hand-over gives the
// windows, written (or not) on the event loop.
double recordingLoop(RecordingWriter *writer, int seconds) {
  QRandomGenerator gen(3);
  QByteArray chunk(10'000, Qt::Uninitialized);
  for (char &c : chunk)
    c = char(gen.bounded(256));
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  int ticks = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = EpochClock::nowMicros();
    if (writer) {
      writer->writeData(Side::Device, chunk, now);
      writer->writeData(Side::Virtual, chunk, now);
    }
    ++ticks;
  });
  QElapsedTimer wall;
  const double cpu0 = cpuSeconds();
  wall.start();
  tick.start(10);
  while (wall.elapsed() < seconds * 1000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  tick.stop();
  if (writer)
    writer->stop();
  const double share = (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
  std::printf("recording: %s: %d slices of 10 kB each way in %.1f s, CPU %.1f %% of one core\n",
              writer ? "with the writer" : "loop alone", ticks, wall.elapsed() / 1000.0,
              share * 100);
  return share;
}

void benchWriter(const QString &folder) {
  constexpr int kSeconds = 5;
  const double alone = recordingLoop(nullptr, kSeconds);
  RecordingWriter writer;
  const QString path = folder + "/live.jsonl";
  if (!writer.start(path, {"bench", "COM2", "COM1", "9600,N,8,1"}, EpochClock::nowMicros())) {
    std::printf("recording: %s\n", qPrintable(writer.error()));
    return;
  }
  const double with = recordingLoop(&writer, kSeconds);
  qint64 bytes = 0;
  qint64 chunks = 0;
  for (const RecordEntry &e : RecordingReader::readAll(path))
    if (e.type == RecordEntry::Type::Data) {
      bytes += e.bytes.size();
      ++chunks;
    }
  std::printf("recording: the writer costs %.1f %% of one core at 1 MB/s each way (target <= 10); "
              "%lld chunks, %lld bytes in the file (%s)\n",
              (with - alone) * 100, static_cast<long long>(chunks), static_cast<long long>(bytes),
              bytes == chunks * 10'000 ? "every byte" : "BYTES MISSING");
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // First, so that its memory is measured from a fresh heap.
  benchFullTimeline();
  QTemporaryDir dir;
  const QString path = dir.path() + "/large.jsonl";
  for (const int maxChunk : {1024, 16}) {
    qint64 records = 0;
    QElapsedTimer clock;
    clock.start();
    if (!writeLargeRecording(path, maxChunk, &records)) {
      std::printf("cannot write %s\n", qPrintable(path));
      return 1;
    }
    std::printf("timeline: wrote %lld records of 1..%d bytes in %.1f s\n",
                static_cast<long long>(records), maxChunk, clock.elapsed() / 1000.0);
    benchTimeline(path);
    QFile::remove(path);
  }
  benchLiveTimeline();
  benchWriter(dir.path());
  return 0;
}
