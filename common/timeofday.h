#pragma once

#include <QTime>

// Seconds since local midnight with their fraction, in single precision as the
// time stamps use them; the count starts again from 0 at midnight.
class TimeOfDay {
public:
  static float now();
  // An invalid time counts as midnight.
  static float fromTime(const QTime &t);
};
