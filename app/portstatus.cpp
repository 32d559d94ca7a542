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

PortStatus PortStatus::of(const PortState &state, const PortStatus &shown) {
  switch (state.kind) {
  case PortState::Kind::Open:
    return {"PORT OPEN", green()};
  case PortState::Kind::ClosedByApplication:
    return {"PORT CLOSE", red()};
  case PortState::Kind::Error:
    return {"ERROR", red()};
  case PortState::Kind::Closed:
    break;
  }
  return {"PORT CLOSE", shown.colour};
}
