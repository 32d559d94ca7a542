/*
 * Converts microseconds since the Unix epoch to and from three forms: the real-time clock, relay
 * time-of-day stamps and fixed-width ISO text in UTC. Parsing works out the date with plain
 * calendar arithmetic, while formatting uses gmtime_r.
 */
#include "epochclock.h"

#include "timeofday.h"

#include <ctime>

namespace {

constexpr qint64 kMicros = 1'000'000;

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar;
// plain arithmetic, so no time zone or locale takes part.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
  // Counts years from March so that the leap day falls last. For example, 2000-02-29 becomes year
  // 1999 with doy (153*11+2)/5 + 28 = 365.
  y -= m <= 2;
  // Each era is a 400-year cycle of 146097 days. Subtracting 399 makes the division round down for
  // negative years.
  const qint64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves day zero from 0000-03-01 to 1970-01-01.
  return era * 146097 + qint64(doe) - 719468;
}

// Every failure only ever clears *ok, so a single bad field fails the whole parse after all the
// calls.
int digits(QByteArrayView text, qsizetype at, qsizetype count, bool *ok) {
  int value = 0;
  for (qsizetype i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      *ok = false;
      return 0;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

} // namespace

qint64 EpochClock::nowMicros() {
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  return qint64(clock.tv_sec) * kMicros + clock.tv_nsec / 1000;
}

qint64 EpochClock::fromTimeOfDay(qint64 timeOfDay, qint64 nowMicros) {
  timespec clock{};
  clock.tv_sec = time_t(nowMicros / kMicros);
  clock.tv_nsec = long(nowMicros % kMicros) * 1000;
  const qint64 nowOfDay = TimeOfDay::fromClock(clock);
  // For example, with now at 00:10 and a stamp of 23:50, back is -23h40m. Adding a day gives 20
  // minutes earlier.
  qint64 back = nowOfDay - timeOfDay;
  if (back < 0)
    back += TimeOfDay::kMicrosPerDay; // taken before the last local midnight
  return nowMicros - back;
}

QByteArray EpochClock::toIso(qint64 micros) {
  qint64 seconds = micros / kMicros;
  qint64 fraction = micros % kMicros;
  // Division truncates towards zero, so -1 µs gives seconds 0 and fraction -1. Borrowing one
  // second turns this into -1 and 999999.
  if (fraction < 0) {
    fraction += kMicros;
    --seconds;
  }
  const time_t t = time_t(seconds);
  tm utc{};
  if (!::gmtime_r(&t, &utc))
    return {};
  char text[40];
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ",
                              utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                              utc.tm_min, utc.tm_sec, static_cast<long long>(fraction));
  return QByteArray(text, n);
}

std::optional<qint64> EpochClock::fromIso(QByteArrayView text) {
  // 2026-12-17T10:00:00.123456Z
  if (text.size() != 27 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[26] != 'Z')
    return std::nullopt;
  bool ok = true;
  const int year = digits(text, 0, 4, &ok);
  const int month = digits(text, 5, 2, &ok);
  const int day = digits(text, 8, 2, &ok);
  const int hour = digits(text, 11, 2, &ok);
  const int minute = digits(text, 14, 2, &ok);
  const int second = digits(text, 17, 2, &ok);
  const int fraction = digits(text, 20, 6, &ok);
  // Allowing second to reach 60 admits a leap second.
  if (!ok || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60)
    return std::nullopt;
  const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day));
  return ((days * 24 + hour) * 60 + minute) * 60 * kMicros + second * kMicros + fraction;
}
