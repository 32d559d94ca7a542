#pragma once

#include "portstate.h"

#include <QColor>
#include <QString>

// What one status label shows: a caption on a background colour.
struct PortStatus {
  QString caption;
  QColor colour;

  static const QColor &closedColour(); // 255, 128, 128
  static const QColor &green();        // 0, 255, 0
  static const QColor &red();          // 255, 0, 0
  static PortStatus initial() { return {"PORT CLOSE", closedColour()}; }
  // The look of a side's state. A side closed for a reopen keeps the colour
  // its label had.
  static PortStatus of(const PortState &state, const PortStatus &shown);
  bool isRed() const { return colour == red(); }
  bool operator==(const PortStatus &) const = default;
};
