#include "displaytable.h"
#include "trafficrenderer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Seconds given as a decimal, in the whole microseconds the clock counts.
constexpr qint64 us(double seconds) {
  return qint64(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5));
}

TEST(TrafficRendererStamp, FormatsElapsedMicrosecondsAsSeconds) {
  struct Case {
    qint64 elapsed;
    const char *expected;
  };
  const std::vector<Case> cases = {
      {us(0.5), "[.5]"},
      {us(2.015625), "[2.015625]"},
      {0, "[0]"},
      {us(125.390625), "[125.3906]"},
      {us(-86399.5), "[-86399.5]"},
      {us(-0.25), "[-.25]"},
      {us(3), "[3]"},
      {us(100), "[100]"},
      {us(86399.75), "[86399.75]"},
      {us(0.1), "[.1]"},
      {333'333, "[.333333]"},
      {1'999'999'950, "[2000]"},       // rounding carries into a new digit
      {999'999'937'500, "[999999.9]"}, // seven digits, the eighth rounded away
      {us(12345678), "[12345680]"},    // whole digits beyond seven become zeros
      {1'000, "[.001]"},
      {1'500, "[.0015]"},
      {123, "[.000123]"},
      {-50, "[-.00005]"},
      {1, "[.000001]"},
      {1'234'567'891, "[1234.568]"},
      {std::numeric_limits<qint64>::min(), "[-9223372000000]"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TrafficRenderer::formatStamp(c.elapsed), QByteArray(c.expected))
        << "elapsed " << c.elapsed;
}

TEST(TrafficRendererStamp, NeverUsesExponentOrLocaleComma) {
  for (const qint64 v : {qint64(1), qint64(35), us(1e10), us(-2.5e8), us(1234.5)}) {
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
  qint64 now;
  const char *expected;
  int lastNoEcrAfter;
  qint64 lastStampTimeAfter;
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
  runSteps({{0, true, us(101.5), "AB", 0, us(101.5)}}, StampState{0, us(100)});
}

TEST(TrafficRendererStamp, FirstVirtualChunkMeasuresFromStartUp) {
  runSteps({{1, true, us(100.5), "[.5]AB", 1, us(100.5)}}, StampState{0, us(100)});
}

TEST(TrafficRendererStamp, OnlyASideChangeStampsAndMeasuresFromTheLastChunk) {
  runSteps(
      {
          {0, true, us(101), "AB", 0, us(101)},
          {0, true, us(102), "AB", 0, us(102)},
          {1, true, us(104.015625), "[2.015625]AB", 1, us(104.015625)},
          {1, true, us(105), "AB", 1, us(105)},
          {0, true, us(106.25), "[1.25]AB", 0, us(106.25)},
          // Any non-zero side is stored as given, so 2 after 1 is a change.
          {1, true, us(106.75), "[.5]AB", 1, us(106.75)},
          {2, true, us(107), "[.25]AB", 2, us(107)},
      },
      StampState{0, us(100)});
}

TEST(TrafficRendererStamp, SwitchedOffKeepsTheStateForTheNextStamp) {
  runSteps(
      {
          {0, true, us(101), "AB", 0, us(101)},
          {1, false, us(150), "AB", 0, us(101)},
          {0, false, us(160), "AB", 0, us(101)},
          {1, true, us(170), "[69]AB", 1, us(170)},
      },
      StampState{0, us(100)});
}

TEST(TrafficRendererStamp, AcrossMidnightGoesNegative) {
  runSteps({{1, true, us(0.25), "[-86399.5]AB", 1, us(0.25)}}, StampState{0, us(86399.75)});
}

TEST(TrafficRendererStamp, ShortGapsLateInTheDayAreExact) {
  // Late in the day a single-precision count of seconds loses milliseconds:
  // a 1.5 ms gap read 0 after 14:00, a 1 ms gap read .0009765625.
  struct Case {
    qint64 last;
    qint64 gap;
    const char *expected;
  };
  const std::vector<Case> cases = {
      {us(14 * 3600), 1'500, "[.0015]AB"},      {us(8200), 1'000, "[.001]AB"},
      {us(86399.998), 1'000, "[.001]AB"},       {us(50000.123456), 1, "[.000001]AB"},
      {us(43210.5), 1'234'567, "[1.234567]AB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.last);
    runSteps({{1, true, c.last + c.gap, c.expected, 1, c.last + c.gap}}, StampState{0, c.last});
  }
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
    EXPECT_EQ(TrafficRenderer::displayText(0, c.chunk, table, false, 0, state), c.expected)
        << c.chunk.toHex().constData();
}

// Short entries are copied as fixed-size blocks, longer ones one by one: the
// text must be the same either way, whatever lengths the table mixes, at
// the end of the text too and behind a stamp.
TEST(TrafficRendererTranslation, EveryByteComesOutAsItsEntryWhateverTheLengths) {
  for (const int longest : {1, 3, 7, 8, 9, 40}) {
    SCOPED_TRACE(longest);
    DisplayTable table;
    for (int byte = 0; byte < 256; ++byte) {
      const int length = byte % (longest + 1); // 0 leaves the byte as it is
      QByteArray entry(length, char('a' + byte % 26));
      if (length > 0)
        entry[0] = '<';
      table.setEntry(byte, entry);
    }
    QByteArray chunk;
    for (int round = 0; round < 3; ++round)
      for (int byte = 255; byte >= 0; --byte)
        chunk.append(char(byte));
    QByteArray expected = "[1]";
    for (const char c : chunk) {
      const QByteArray &entry = table.entries()[static_cast<unsigned char>(c)];
      expected += entry.isEmpty() ? QByteArray(1, c) : entry;
    }
    StampState state{0, us(1)};
    EXPECT_EQ(TrafficRenderer::displayText(1, chunk, table, true, us(2), state), expected);
  }
}

TEST(TrafficRendererTranslation, StampStandsDirectlyBeforeTheTranslation) {
  DisplayTable table;
  table.setEntry(13, "[CR]");
  StampState state{0, us(10)};
  EXPECT_EQ(TrafficRenderer::displayText(1, "ATZ\r", table, true, us(10.5), state),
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
