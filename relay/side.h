#pragma once

#include <QMetaType>

// The two sides of the relay. The numbers are the side numbers the windows
// use: 0 is the device, and every other number counts as the virtual side.
enum class Side { Device = 0, Virtual = 1 };

inline Side sideOf(int number) {
  return number == 0 ? Side::Device : Side::Virtual;
}

inline int sideNumber(Side side) {
  return side == Side::Device ? 0 : 1;
}

inline Side otherSide(Side side) {
  return side == Side::Device ? Side::Virtual : Side::Device;
}

Q_DECLARE_METATYPE(Side)
