#pragma once

#include <QtGlobal>

// What the time stamps remember between chunks: the side of the last chunk
// that got a stamp, and when the last chunk was rendered with stamping on
// (microseconds since local midnight).
struct StampState {
  int lastNoEcr = 0;
  qint64 lastStampTime = 0;
};
