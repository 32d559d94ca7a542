#include "timeofday.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The same point of the clock read through Qt's own local time, to the millisecond.
qint64 millisOfDayByQt(const timespec &clock) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(clock.tv_sec) * 1000);
  return local.time().msecsSinceStartOfDay();
}

TEST(TimeOfDay, LocalTimeToTheMicrosecond) {
  const std::vector<timespec> clocks = {
      {0, 0},
      {1'700'000'000, 999'999'999},
      {1'718'103'600, 1'500'000}, // an afternoon, 1.5 ms past the second
      {1'735'689'599, 123'456'789},
      {2'000'000'000, 1'000},
  };
  for (const timespec &clock : clocks) {
    SCOPED_TRACE(clock.tv_sec);
    const qint64 micros = TimeOfDay::fromClock(clock);
    EXPECT_GE(micros, 0);
    EXPECT_LT(micros, TimeOfDay::kMicrosPerDay);
    EXPECT_EQ(micros / 1000 / 1000, millisOfDayByQt(clock) / 1000);
    EXPECT_EQ(micros % TimeOfDay::kMicrosPerSecond, clock.tv_nsec / 1000);
  }
}

TEST(TimeOfDay, GapsBetweenReadingsAreExact) {
  // Two readings 1.5 ms apart late in the day differ by exactly 1500.
  const timespec first{1'718'125'200, 999'000'000};
  const timespec second{1'718'125'201, 500'000};
  EXPECT_EQ(TimeOfDay::fromClock(second) - TimeOfDay::fromClock(first), 1'500);
}

TEST(TimeOfDay, NowFollowsTheSystemClock) {
  timespec before{};
  timespec after{};
  ::clock_gettime(CLOCK_REALTIME, &before);
  const qint64 now = TimeOfDay::now();
  ::clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_GE(now, 0);
  EXPECT_LT(now, TimeOfDay::kMicrosPerDay);
  const qint64 first = TimeOfDay::fromClock(before);
  const qint64 last = TimeOfDay::fromClock(after);
  // Around midnight the count starts again, so only check when it did not.
  if (last >= first) {
    EXPECT_GE(now, first);
    EXPECT_LE(now, last);
  }
}

} // namespace
