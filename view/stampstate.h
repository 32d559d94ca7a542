#pragma once

// What the time stamps remember between chunks: the side of the last chunk
// that got a stamp, and when the last chunk was rendered with stamping on
// (seconds since local midnight).
struct StampState {
  int lastNoEcr = 0;
  float lastStampTime = 0.0f;
};
