#include "timeofday.h"

// The relay stamps every chunk it takes, hundreds a second on a busy line:
// the local time of a second is worked out once (the zone's rules only ever
// change on a whole second), and each thread keeps its own.
qint64 TimeOfDay::now() {
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  thread_local time_t second = -1;
  thread_local qint64 secondStart = 0;
  if (clock.tv_sec != second) {
    secondStart = fromClock(timespec{clock.tv_sec, 0});
    second = clock.tv_sec;
  }
  return secondStart + clock.tv_nsec / 1000;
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
