// What the timeline's pane says of the rows selected: times of day, the time
// from the marked row, the hex dump, and the bound on how much it shows.

#include "epochclock.h"
#include "timelinedetails.h"
#include "timelineformat.h"
#include "timelinemodel.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// A whole number of seconds in microseconds, so kT0 / 1'000'000 is exact and every fraction below
// comes from the added offset.
constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000; // 2026-12-17T10:00:00Z
constexpr qint64 kMs = 1000;
using F = TimelineFormat;

// The local hh:mm:ss of a whole second, as the machine's time zone has it.
QString localSecond(qint64 seconds) {
  // Uses the machine's local time, as the formatter does, so the expectations hold in any time
  // zone.
  return QDateTime::fromSecsSinceEpoch(seconds).toString("hh:mm:ss");
}

TEST(TimelineFormat, TimesOfDayKeepEveryMicrosecond) {
  struct Case {
    qint64 micros;
    qint64 second; // the second it falls in
    QString fraction;
  } cases[] = {{kT0, kT0 / 1'000'000, ".000000"},
               {kT0 + 123'456, kT0 / 1'000'000, ".123456"},
               {kT0 + 999'999, kT0 / 1'000'000, ".999999"},
               {kT0 + 1, kT0 / 1'000'000, ".000001"},
               {-1, -1, ".999999"}}; // before the epoch: the second before, not after
  // The -1 case must land in second -1 with .999999, so the split into second and fraction rounds
  // down rather than toward zero.
  for (const Case &c : cases) {
    EXPECT_EQ(F::timeOfDay(c.micros), localSecond(c.second) + c.fraction) << c.micros;
    const QString full = F::fullTime(c.micros);
    EXPECT_TRUE(full.contains(QDateTime::fromSecsSinceEpoch(c.second).toString("yyyy-MM-dd ") +
                              localSecond(c.second) + c.fraction + " local time"))
        << full.toStdString();
    // fullTime ends with EpochClock's ISO form on a line of its own.
    EXPECT_TRUE(full.endsWith('\n' + QString::fromLatin1(EpochClock::toIso(c.micros))))
        << full.toStdString();
  }
}

TEST(TimelineFormat, TheTimeFromTheMarkIsExact) {
  struct Case {
    qint64 micros;
    QString text;
  } cases[] = {{12'345, "+12.345 ms"},
               {0, "+0.000 ms"},
               {-250, "-0.250 ms"},
               {1, "+0.001 ms"},
               {9'999'999, "+9999.999 ms"},
               {10'000'000, "+10.000000 s"},
               {3'600'000'125, "+3600.000125 s"},
               {-86'400'000'001, "-86400.000001 s"}};
  // Under 10'000'000 µs the text is milliseconds with three decimals; from there on it is seconds
  // with six. Every case carries a sign, zero included.
  for (const Case &c : cases)
    EXPECT_EQ(F::sinceMark(c.micros), c.text + " from the marked row") << c.micros;
}

TEST(TimelineFormat, TheHexDumpLinesUpOffsetsBytesAndText) {
  struct Case {
    const char *name;
    QByteArray bytes;
    QString dump;
  } cases[] = {
      {"nothing", "", ""},
      {"a short line", "PING\r\n",
       "00000000  50 49 4E 47 0D 0A                                 PING..\n"},
      {"a full line and one byte", QByteArray("0123456789abcdef") + char(0xff),
       "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef\n"
       "00000010  FF                                                .\n"},
      {"nine bytes: the gap after the eighth", "\x01\x02\x03\x04\x05\x06\x07\x08~",
       "00000000  01 02 03 04 05 06 07 08  7E                       ........~\n"},
  };
  // Each line holds an 8-digit hex offset and two spaces, then 16 bytes in groups of eight with an
  // extra space between, padded when short. Two spaces and the bytes as text follow, with
  // unprintable bytes shown as dots.
  for (const Case &c : cases)
    EXPECT_EQ(F::hexDump(c.bytes).toStdString(), c.dump.toStdString()) << c.name;
  // Offsets count on past the first lines.
  const QStringList lines = F::hexDump(QByteArray(4096 + 1, 'x')).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 257);
  EXPECT_TRUE(lines.last().startsWith("00001000  78 ")) << lines.last().toStdString();
}

class TimelineDetailsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Row 0 is the open event, rows 1 and 2 the chunks.
    model.appendEvent(RelayEvent::open(kT0));
    model.appendChunk(Side::Virtual, "PING", kT0 + 10 * kMs);
    model.appendChunk(Side::Device, "PONG\r\n", kT0 + 22'345);
  }
  QString at(qint64 micros) { return F::timeOfDay(micros); }
  TimelineModel model;
};

TEST_F(TimelineDetailsTest, EachRowIsToldWithItsBytesAndItsTimeFromTheMark) {
  // With no mark, rows carry no difference. With the mark at row 1's time, row 0 is -10 ms and row
  // 2 is 22'345 - 10'000 = 12'345 µs later, shown as +12.345 ms.
  EXPECT_EQ(TimelineDetails::describe(model, {1, 2}, 2, std::nullopt),
            at(kT0 + 10 * kMs) + "  app data, 4 bytes\n" + F::hexDump("PING") + "\n" +
                at(kT0 + 22'345) + "  device data, 6 bytes\n" + F::hexDump("PONG\r\n") + "\n");
  EXPECT_EQ(TimelineDetails::describe(model, {0, 2}, 2, kT0 + 10 * kMs),
            at(kT0) + "  app open  -10.000 ms from the marked row\nopen\n\n" + at(kT0 + 22'345) +
                "  device data, 6 bytes  +12.345 ms from the marked row\n" +
                F::hexDump("PONG\r\n") + "\n");
}

TEST_F(TimelineDetailsTest, MuchSelectedIsShownInPartAndSaysSo) {
  model.appendChunk(Side::Device, QByteArray(TimelineDetails::kMaxBytes + 100, 'z'),
                    kT0 + 30 * kMs);
  model.appendChunk(Side::Device, "after", kT0 + 40 * kMs);
  // Row 3 is kMaxBytes + 100 bytes, and PING already used 4 of the byte budget, so 104 are left
  // out and row 4 is never reached. Two rows were shown of the 10 said to be selected, leaving 8.
  const QString text = TimelineDetails::describe(model, {1, 3, 4}, 10, std::nullopt);
  EXPECT_TRUE(text.contains("PING"));
  // PING took 4 bytes of the dump's room.
  EXPECT_TRUE(text.contains("\n… 104 more bytes of this row not shown\n"));
  EXPECT_FALSE(text.contains("after")) << "nothing past the bound";
  EXPECT_TRUE(text.endsWith("… 8 more rows selected, not shown here\n")) << "of the 10 selected";
  const int dumped = int(text.count('\n'));
  EXPECT_LT(dumped, TimelineDetails::kMaxBytes / TimelineFormat::kDumpWidth + 20);

  // kMaxRows + 50 entries for row 0: only kMaxRows are described, and the rest are counted.
  QList<int> many(TimelineDetails::kMaxRows + 50, 0);
  const QString rows = TimelineDetails::describe(model, many, many.size(), std::nullopt);
  EXPECT_EQ(rows.count(" app open"), TimelineDetails::kMaxRows);
  EXPECT_TRUE(rows.endsWith("… 50 more rows selected, not shown here\n"));
}

} // namespace
