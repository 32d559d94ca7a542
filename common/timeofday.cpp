#include "timeofday.h"

float TimeOfDay::now() {
  return fromTime(QTime::currentTime());
}

float TimeOfDay::fromTime(const QTime &t) {
  if (!t.isValid())
    return 0.0f;
  return float(double(t.msecsSinceStartOfDay()) / 1000.0);
}
