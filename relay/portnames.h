#pragma once

#include <QString>

// Maps port names ("COM5") and device paths to device nodes, and decides
// which device nodes the device side may open.
class PortNames {
public:
  // COM1..32 ttyS0..31, COM33..64 ttyUSB0..31, COM65..96 ttyACM0..31,
  // COM97..99 ttyAMA0..2; an empty text for any other number.
  static QString deviceForNumber(int number);
  // A path names a device only when the text starts with "/".
  static bool isPath(const QString &text);
  // Only serial or pseudo-terminal character devices: never /dev/tty,
  // /dev/console, /dev/ptmx, a virtual console, or anything that is not a tty.
  static bool isAllowedDevice(const QString &path);
  // The device node exists and Qt Serial Port lists it as a real serial port.
  static bool portExists(int number);
};
