#pragma once

#include <QtGlobal>

#include <ctime>

// Microseconds since local midnight, as whole numbers so that the time
// between two stamps is exact; the count starts again from 0 at midnight.
class TimeOfDay {
public:
  static constexpr qint64 kMicrosPerSecond = 1'000'000;
  static constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;

  // From the system clock, to the microsecond.
  static qint64 now();
  // A point of the system clock in local time.
  static qint64 fromClock(const timespec &clock);
};
