#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Microseconds since the Unix epoch (UTC): the time a recording keeps, so a
// file means the same moment on any machine and across midnight.
class EpochClock {
public:
  static qint64 nowMicros();
  // The relay stamps chunks with the local time of day (TimeOfDay); this
  // places such a stamp on the latest local day on which it is not later
  // than `nowMicros`, which is the day it was taken as long as it was taken
  // less than a day ago.
  static qint64 fromTimeOfDay(qint64 timeOfDay, qint64 nowMicros);
  // "2026-12-17T10:00:00.123456Z"
  static QByteArray toIso(qint64 micros);
  // Reads what toIso writes (exactly six fraction digits and a "Z").
  static std::optional<qint64> fromIso(QByteArrayView text);
};
