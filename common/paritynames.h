#pragma once

#include <QString>
#include <QStringList>

// The five parities by the names that the parity box offers and configuration
// files keep, tied to the codes that line-setting changes report.
class ParityNames {
public:
  // The parity box's list in the order users know: None, Even, Mark, Odd, Space.
  static QStringList boxOrder();
  // The name of a reported code (0 none, 1 odd, 2 even, 3 mark, 4 space);
  // empty for any other code.
  static QString forCode(int code);
};
