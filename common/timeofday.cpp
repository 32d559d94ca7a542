#include "timeofday.h"

qint64 TimeOfDay::now() {
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  return fromClock(clock);
}

qint64 TimeOfDay::fromClock(const timespec &clock) {
  tm local{};
  const time_t seconds = clock.tv_sec;
  if (!::localtime_r(&seconds, &local))
    return 0;
  // A leap second (tm_sec 60) stays within the day.
  const qint64 secondOfDay =
      qMin<qint64>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 86'399);
  return secondOfDay * kMicrosPerSecond + clock.tv_nsec / 1000;
}
