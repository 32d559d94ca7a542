#pragma once

#include "linesettings.h"

#include <QString>

// The line settings the device side holds, written as the windows hand them
// over ("9600,E,7,1"), so tests compare them with the boxes' texts.
inline QString settingsText(const LineSettings &s) {
  static const char kParity[] = {'N', 'O', 'E', 'M', 'S'};
  static const char *const kStop[] = {"1", "1.5", "2"};
  return QString::number(s.baudRate) + "," + QChar(kParity[int(s.parity)]) + "," +
         QString::number(s.dataBits) + "," + kStop[int(s.stopBits)];
}
