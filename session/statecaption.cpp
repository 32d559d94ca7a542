/*
 * Maps a port state to its caption: Open and Error have their own words; both closed kinds read
 * "PORT CLOSE".
 */
#include "statecaption.h"

QString StateCaption::of(const PortState &state) {
  switch (state.kind) {
  case PortState::Kind::Open:
    return QStringLiteral("PORT OPEN");
  case PortState::Kind::Error:
    return QStringLiteral("ERROR");
  case PortState::Kind::ClosedByApplication:
  case PortState::Kind::Closed:
    break;
  }
  return QStringLiteral("PORT CLOSE");
}
