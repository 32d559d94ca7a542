#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The texts the timeline makes of times and bytes. Times are a recording's:
// microseconds since the epoch (UTC), shown in local time.
class TimelineFormat {
public:
  static constexpr int kDumpWidth = 16;

  // "10:00:00.123456": what tells rows apart within a session.
  static QString timeOfDay(qint64 micros);
  // "Thursday 2026-12-17 10:00:00.123456 local time" and, on a second line,
  // the time as the recording holds it, "2026-12-17T10:00:00.123456Z".
  static QString fullTime(qint64 micros);
  // "+12.345 ms from the marked row", "-0.250 ms ...", and in seconds from
  // 10 s on: "+3600.000125 s ...". Exact to the microsecond.
  static QString sinceMark(qint64 micros);
  // One line per 16 bytes: the offset, the bytes in hexadecimal (a wider gap
  // after the eighth) and as text, "." for what is not printable ASCII:
  // "00000000  50 49 4E 47 0D 0A                                 PING.."
  static QString hexDump(QByteArrayView bytes);
};
