// Times of a recording: microseconds since the epoch, written as UTC text,
// and the relay's local times of day placed on their day.

#include "epochclock.h"
#include "timeofday.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000; // 2026-12-17T10:00:00Z

// The text always has six fraction digits and a trailing Z; the cases cover the epoch, a leap day
// and the last second of 2099.
TEST(EpochClock, IsoTextRoundTripsToTheMicrosecond) {
  struct Case {
    qint64 micros;
    QByteArray text;
  } cases[] = {{0, "1970-01-01T00:00:00.000000Z"},
               {kT0 + 123456, "2026-12-17T10:00:00.123456Z"},
               {951782400LL * 1000000 + 999999, "2000-02-29T00:00:00.999999Z"},
               {4102444799LL * 1000000 + 1, "2099-12-31T23:59:59.000001Z"}};
  for (const Case &c : cases) {
    EXPECT_EQ(EpochClock::toIso(c.micros), c.text);
    EXPECT_EQ(EpochClock::fromIso(c.text), c.micros) << c.text.constData();
  }
}

// Each text differs from that form in one way: no fraction, no Z, a space for T, hour 24, month
// 00, or a non-digit in the fraction.
TEST(EpochClock, TextThatIsNotTheRecordedFormIsRefused) {
  for (const char *text : {"", "2026-12-17T10:00:00Z", "2026-12-17T10:00:00.123456",
                           "2026-12-17 10:00:00.123456Z", "2026-12-17T24:00:00.000000Z",
                           "2026-00-17T10:00:00.000000Z", "2026-12-17T10:00:00.12345xZ"})
    EXPECT_FALSE(EpochClock::fromIso(QByteArray(text)).has_value()) << text;
}

// The time zone is set for this test only, so that local midnight is known.
class LocalZone : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    m_old = qgetenv("TZ");
    // Whether TZ was set is kept apart from its value, so TearDown can unset it again rather than
    // leave it empty.
    m_had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", GetParam());
    ::tzset();
  }
  void TearDown() override {
    m_had ? qputenv("TZ", m_old) : qunsetenv("TZ");
    ::tzset();
  }
  QByteArray m_old;
  bool m_had = false;
};

TEST_P(LocalZone, ATimeOfDayIsPlacedOnTheDayItWasTaken) {
  const qint64 now = kT0 + 1'234'567;
  timespec clock{};
  for (const qint64 ago : {qint64(0), qint64(5'000'000), qint64(11) * 3600 * 1'000'000,
                           qint64(23) * 3600 * 1'000'000}) {
    // For ago 0 the clock is kT0 / 1'000'000 + 1 seconds and 234'567'000 nanoseconds, the same
    // instant as now.
    clock.tv_sec = time_t((now - ago) / 1'000'000);
    clock.tv_nsec = long((now - ago) % 1'000'000) * 1000;
    // Readings up to 23 hours old may lie on the day before now, and fromTimeOfDay is expected to
    // place them there.
    EXPECT_EQ(EpochClock::fromTimeOfDay(TimeOfDay::fromClock(clock), now), now - ago)
        << GetParam() << " " << ago;
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalZone, ::testing::Values("UTC0", "EST5", "JST-9", "NPT-5:45"));

TEST(EpochClock, NowIsTheSystemClockToTheMicrosecond) {
  // This counts whole seconds only, so before is at most the true time when nowMicros is read.
  const qint64 before = qint64(std::time(nullptr)) * 1'000'000;
  const qint64 now = EpochClock::nowMicros();
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 5'000'000);
}

} // namespace
