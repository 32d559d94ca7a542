/*
 * Maps a side's port state to a caption and a background colour: open is green, closed by the
 * application or in error is red, and plain closed keeps the colour already shown.
 */
#include "portstatus.h"

#include "statecaption.h"

// Function-local statics build each colour once and hand out references that stay valid for the
// program's life.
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
  const QString caption = StateCaption::of(state);
  switch (state.kind) {
  case PortState::Kind::Open:
    return {caption, green()};
  case PortState::Kind::ClosedByApplication:
  case PortState::Kind::Error:
    return {caption, red()};
  case PortState::Kind::Closed:
    break;
  }
  return {caption, shown.colour};
}
