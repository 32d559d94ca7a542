#pragma once

#include "portstate.h"

#include <QString>

// The words a side's state is told in, the same on a window's status label
// and in the lines of a monitor without windows: "PORT OPEN", "PORT CLOSE",
// "ERROR".
class StateCaption {
public:
  static QString of(const PortState &state);
};
