/*
 * Fixed colours for port captions, each built once on first call and returned by reference.
 */
#include "portstatus.h"

const QColor &PortStatus::closedColour() {
  static const QColor c(255, 128, 128);
  return c;
}

const QColor &PortStatus::green() {
  static const QColor c(0, 255, 0);
  return c;
}

const QColor &PortStatus::red() {
  static const QColor c(255, 0, 0);
  return c;
}
