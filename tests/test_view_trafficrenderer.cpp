#include "displaytable.h"
#include "trafficrenderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct StampCase {
  float elapsed;
  const char *expected;
};

TEST(TrafficRendererStamp, FormatsElapsedSeconds) {
  const std::vector<StampCase> cases = {
      {0.5f, "[.5]"},
      {2.015625f, "[2.015625]"},
      {0.0f, "[0]"},
      {-0.0f, "[0]"},
      {125.390625f, "[125.3906]"},
      {-86399.5f, "[-86399.5]"},
      {-0.25f, "[-.25]"},
      {3.0f, "[3]"},
      {100.0f, "[100]"},
      {86399.75f, "[86399.75]"},
      {0.1f, "[.1]"},
      {1.0f / 3.0f, "[.3333333]"},
      {1.99999988f, "[2]"},         // rounding carries into a new digit
      {999999.9375f, "[999999.9]"}, // seven digits, the eighth rounded away
      {12345678.0f, "[12345680]"},  // whole digits beyond seven become zeros
      {0.001f, "[.001]"},
      {0.0001234f, "[.0001234]"},
      {-0.00005f, "[-.00005]"},
      {1e-10f, "[.0000000001]"},
  };
  for (const StampCase &c : cases)
    EXPECT_EQ(TrafficRenderer::formatStamp(c.elapsed), QByteArray(c.expected))
        << "elapsed " << c.elapsed;
}

TEST(TrafficRendererStamp, NeverUsesExponentOrLocaleComma) {
  for (const float v : {1e-7f, 3.5e-5f, 1e10f, -2.5e8f, 1234.5f}) {
    const QByteArray stamp = TrafficRenderer::formatStamp(v);
    EXPECT_FALSE(stamp.contains('e')) << stamp.constData();
    EXPECT_FALSE(stamp.contains(',')) << stamp.constData();
    EXPECT_FALSE(stamp.contains(' ')) << stamp.constData();
  }
}

// One chunk at a time through the same state, as the window renders them.
struct StampStep {
  int noEcr;
  bool stampOn;
  float now;
  const char *expected;
  int lastNoEcrAfter;
  float lastStampTimeAfter;
};

void runSteps(const std::vector<StampStep> &steps, StampState state) {
  const DisplayTable table{};
  for (size_t i = 0; i < steps.size(); ++i) {
    const StampStep &s = steps[i];
    EXPECT_EQ(TrafficRenderer::displayText(s.noEcr, "AB", table, s.stampOn, s.now, state),
              QByteArray(s.expected))
        << "step " << i;
    EXPECT_EQ(state.lastNoEcr, s.lastNoEcrAfter) << "step " << i;
    EXPECT_EQ(state.lastStampTime, s.lastStampTimeAfter) << "step " << i;
  }
}

TEST(TrafficRendererStamp, FirstDeviceChunkGetsNoStampButSetsTheTime) {
  runSteps({{0, true, 101.5f, "AB", 0, 101.5f}}, StampState{0, 100.0f});
}

TEST(TrafficRendererStamp, FirstVirtualChunkMeasuresFromStartUp) {
  runSteps({{1, true, 100.5f, "[.5]AB", 1, 100.5f}}, StampState{0, 100.0f});
}

TEST(TrafficRendererStamp, OnlyASideChangeStampsAndMeasuresFromTheLastChunk) {
  runSteps(
      {
          {0, true, 101.0f, "AB", 0, 101.0f},
          {0, true, 102.0f, "AB", 0, 102.0f},
          {1, true, 104.015625f, "[2.015625]AB", 1, 104.015625f},
          {1, true, 105.0f, "AB", 1, 105.0f},
          {0, true, 106.25f, "[1.25]AB", 0, 106.25f},
          // Any non-zero side is stored as given, so 2 after 1 is a change.
          {1, true, 106.75f, "[.5]AB", 1, 106.75f},
          {2, true, 107.0f, "[.25]AB", 2, 107.0f},
      },
      StampState{0, 100.0f});
}

TEST(TrafficRendererStamp, SwitchedOffKeepsTheStateForTheNextStamp) {
  runSteps(
      {
          {0, true, 101.0f, "AB", 0, 101.0f},
          {1, false, 150.0f, "AB", 0, 101.0f},
          {0, false, 160.0f, "AB", 0, 101.0f},
          {1, true, 170.0f, "[69]AB", 1, 170.0f},
      },
      StampState{0, 100.0f});
}

TEST(TrafficRendererStamp, AcrossMidnightGoesNegative) {
  runSteps({{1, true, 0.25f, "[-86399.5]AB", 1, 0.25f}}, StampState{0, 86399.75f});
}

TEST(TrafficRendererTranslation, EntriesReplaceBytesAndEmptyEntriesPassThem) {
  DisplayTable table;
  table.setEntry(13, "[CR]");
  table.setEntry(10, "[LF]\r\n");
  table.setEntry('A', "a");
  table.setEntry(0xFF, "[FF]");
  table.setEntry(0x80, "");

  struct Case {
    QByteArray chunk;
    QByteArray expected;
  };
  const std::vector<Case> cases = {
      {"ATZ\r", "aTZ[CR]"},
      {"OK\r\n", "OK[CR][LF]\r\n"},
      {QByteArray("\x00\x01\x1b\x7f", 4), QByteArray("\x00\x01\x1b\x7f", 4)},
      {"\xff\xfe\x80", "[FF]\xfe\x80"},
      {"", ""},
  };
  StampState state;
  for (const Case &c : cases)
    EXPECT_EQ(TrafficRenderer::displayText(0, c.chunk, table, false, 0.0f, state), c.expected)
        << c.chunk.toHex().constData();
}

TEST(TrafficRendererTranslation, StampStandsDirectlyBeforeTheTranslation) {
  DisplayTable table;
  table.setEntry(13, "[CR]");
  StampState state{0, 10.0f};
  EXPECT_EQ(TrafficRenderer::displayText(1, "ATZ\r", table, true, 10.5f, state),
            QByteArray("[.5]ATZ[CR]"));
}

TEST(TrafficRendererLimit, EmptiesOnlyWhenTheSumPassesTheLimit) {
  struct Case {
    qint64 viewCount;
    qint64 textLength;
    double limit;
    bool expected;
  };
  const std::vector<Case> cases = {
      {90, 10, 100, false}, // equality keeps the view
      {90, 11, 100, true},
      {0, 12, 5, true}, // a text longer than the limit by itself
      {0, 0, 0, false},
      {0, 1, 0, true}, // a limit that is no number empties before every text
      {100, 0, 100.5, false},
      {100, 1, 100.5, true}, // fractions count
      {24999, 1, 25000, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TrafficRenderer::mustEmpty(c.viewCount, c.textLength, c.limit), c.expected)
        << c.viewCount << " + " << c.textLength << " vs " << c.limit;
}

} // namespace
