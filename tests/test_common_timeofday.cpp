#include "timeofday.h"

#include <gtest/gtest.h>

TEST(TimeOfDay, SecondsSinceMidnightWithFraction) {
  struct Case {
    QTime time;
    float seconds;
  };
  const Case cases[] = {
      {QTime(0, 0), 0.0f},
      {QTime(0, 0, 0, 500), 0.5f},
      {QTime(1, 2, 3, 250), 3723.25f},
      {QTime(23, 59, 59, 999), 86399.999f},
      {QTime(), 0.0f},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(TimeOfDay::fromTime(c.time), c.seconds) << c.time.toString().toStdString();
}

TEST(TimeOfDay, NowFollowsTheLocalClock) {
  const float before = TimeOfDay::fromTime(QTime::currentTime());
  const float now = TimeOfDay::now();
  const float after = TimeOfDay::fromTime(QTime::currentTime());
  EXPECT_GE(now, 0.0f);
  EXPECT_LT(now, 86400.0f);
  // Around midnight the count starts again, so only check when it did not.
  if (after >= before) {
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
  }
}
