#pragma once

#include "linechoice.h"
#include "portaddress.h"

#include <QString>

// The relay is given typed values; tests name the ports and settings the way
// a user types them, and read them the way the session does.
inline PortAddress deviceAt(const QString &text) {
  return PortAddress::fromText(text);
}
inline LineChoice lineOf(const QString &text) {
  return LineChoice::fromText(text);
}
