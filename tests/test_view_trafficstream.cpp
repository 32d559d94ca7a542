#include "presets.h"
#include "shownview.h"
#include "trafficpipeline.h"
#include "trafficrenderer.h"
#include "trafficview.h"
#include "waitfor.h"

#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

// The traffic view while a busy line streams into it, fed as the monitor
// window feeds it: the relay hands the chunks over every 40 ms, the pipeline
// makes their display texts, and the view is emptied whenever the next text
// would pass the character limit. Whenever the screen is looked at, it must
// show text, never a blank view.

namespace {

// The relay's hand-over of a busy line's chunks comes at this pace.
constexpr int kHandOverMs = 40;
// Looked at off the beat of the hand-overs and refreshes, so that the samples
// fall at every phase between them.
constexpr int kSampleMs = 29;
constexpr int kSamples = 12;
// The monitor window's traffic view.
const QSize kViewSize(760, 210);

struct Stream {
  const char *what;
  int bytesPerSecond; // each way
  bool bothWays;
  int chunkBytes;
  double limit; // characters; 0 for none
  // The view holds nearly all it keeps when the stream starts, so that its
  // oldest text is dropped on the way.
  bool startFull = false;
};

// Rows of the image in which anything but the white background is drawn.
std::vector<bool> inkedRows(const QImage &image, int rowHeight) {
  std::vector<bool> rows(size_t(image.height() / rowHeight), false);
  for (size_t row = 0; row < rows.size(); ++row)
    for (int y = int(row) * rowHeight; y < int(row + 1) * rowHeight && !rows[row]; ++y)
      for (int x = 0; x < image.width() && !rows[row]; ++x)
        rows[row] = image.pixelColor(x, y) != QColor(Qt::white);
  return rows;
}

// Feeds the view from the pipeline at the stream's rate, as the windows do.
class Feeder {
public:
  Feeder(TrafficView &view, const Stream &stream) : m_view(view), m_stream(stream) {
    const TableEntries hex = Presets::hex();
    for (int byte = 0; byte < 256; ++byte)
      m_pipeline.table().setEntry(byte, hex[size_t(byte)]);
    QObject::connect(&m_pipeline, &TrafficPipeline::displayed, &m_pipeline,
                     [this](int side, const DisplayText &text) { show(side, text); });
    m_handOver.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_handOver, &QTimer::timeout, [this] { handOver(); });
    m_clock.start();
    m_handOver.start(kHandOverMs);
  }

private:
  void show(int side, const DisplayText &text) {
    if (m_stream.limit > 0 &&
        TrafficRenderer::mustEmpty(m_view.characterCount(), text.size(), m_stream.limit))
      m_view.clearView();
    m_view.appendText(text, side == 0 ? Qt::black : Qt::blue);
  }

  void handOver() {
    const qint64 due = m_clock.elapsed() * m_stream.bytesPerSecond / 1000 / m_stream.chunkBytes;
    for (; m_sent < due; ++m_sent) {
      const QByteArray chunk(m_stream.chunkBytes, char(m_sent & 0xFF));
      m_pipeline.show(0, chunk);
      if (m_stream.bothWays)
        m_pipeline.show(1, chunk);
    }
  }

  TrafficView &m_view;
  const Stream m_stream;
  TrafficPipeline m_pipeline;
  QTimer m_handOver;
  QElapsedTimer m_clock;
  qint64 m_sent = 0;
};

TEST(TrafficViewStream, ShowsTextWheneverItIsLookedAtDuringAStream) {
  const std::vector<Stream> streams = {
      {"500 kB/s one way, limit 25000", 500000, false, 4000, 25000},
      {"20 kB/s each way, limit 25000", 20000, true, 200, 25000},
      {"1 MiB/s each way, limit 25000", 1 << 20, true, 4000, 25000},
      {"1 MiB/s each way, small limit", 1 << 20, true, 4000, 3000},
      {"500 kB/s one way, no limit", 500000, false, 4000, 0},
      {"1 MiB/s each way, no limit", 1 << 20, true, 4000, 0},
      {"1 MiB/s each way, no limit, from full", 1 << 20, true, 4000, 0, true},
      // Each chunk's display text alone is more than the view keeps.
      {"1 MiB chunks, limit 25000", 4 << 20, false, 1 << 20, 25000},
      {"1 MiB chunks, no limit", 4 << 20, false, 1 << 20, 0},
  };
  for (const Stream &stream : streams) {
    SCOPED_TRACE(stream.what);
    ShownView shown(kViewSize);
    TrafficView &view = shown.view;
    if (stream.startFull)
      view.appendText(QByteArray(TrafficView::kMaxKeptChars - 1000, 'f'), Qt::black);
    Feeder feeder(view, stream);
    ASSERT_TRUE(waitFor([&] { return view.lastPaintedCharacters() > 0; }));
    int blank = 0, bottomBlank = 0, samples = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      const std::vector<bool> rows =
          inkedRows(view.viewport()->grab().toImage(), shown.rowHeight());
      // The text starts at the top; a view that keeps everything is full
      // and follows the end, so its last row shows text too.
      blank += !rows.front();
      bottomBlank += stream.limit == 0 && !rows.back();
      ++samples;
    });
    sampler.start(kSampleMs);
    ASSERT_TRUE(waitFor([&] { return samples >= kSamples; }, 20000));
    EXPECT_EQ(blank, 0) << "of " << samples << " looks at the view";
    EXPECT_EQ(bottomBlank, 0) << "of " << samples << " looks at the view";
  }
}

// A reader of the text (Copy, Select All) takes in what waits for the next
// refresh, an emptying included: the screen must follow it at once, not paint
// the rows where the text it replaced ended.
TEST(TrafficViewStream, TheScreenShowsTheTextAReaderTookIn) {
  ShownView shown(kViewSize);
  TrafficView &view = shown.view;
  view.appendText(QByteArray("[5A]").repeated(20000), Qt::black);
  ASSERT_TRUE(waitFor([&] { return view.verticalScrollBar()->value() > 0; }));
  view.clearView();
  view.appendText("new", Qt::blue);
  EXPECT_EQ(view.plainText(), QString("new"));
  EXPECT_TRUE(inkedRows(view.viewport()->grab().toImage(), shown.rowHeight()).front());
  EXPECT_EQ(view.lastPaintedCharacters(), 3);
}

} // namespace
