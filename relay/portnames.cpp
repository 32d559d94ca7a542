/*
 * Maps COM numbers to device nodes through fixed ranges, and judges a device node by its major and
 * minor numbers and its sysfs class. isAllowedDevice() admits pseudo-terminal slaves at once,
 * refuses the console and controlling-tty majors and the virtual consoles, and otherwise asks
 * whether the kernel files the device under the tty class. portExists() checks that the node
 * exists, then looks for it in a cached Qt Serial Port list.
 */
#include "portnames.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

struct Range {
  int first;
  int last;
  const char *prefix;
};

constexpr Range kRanges[] = {{1, 32, "/dev/ttyS"},
                             {33, 64, "/dev/ttyUSB"},
                             {65, 96, "/dev/ttyACM"},
                             {97, 99, "/dev/ttyAMA"}};

constexpr unsigned kTtyMajor = 4;        // ttyN (virtual consoles, minor < 64) and ttySN
constexpr unsigned kTtyAuxMajor = 5;     // /dev/tty, /dev/console, /dev/ptmx
constexpr unsigned kPtySlaveFirst = 136; // /dev/pts/N
constexpr unsigned kPtySlaveLast = 143;

bool inTtyClass(unsigned maj, unsigned min) {
  // The subsystem link, resolved, ends in /class/tty for a tty device; a missing sysfs entry
  // resolves to an empty path and is refused.
  const QString subsystem =
      QFileInfo(QString("/sys/dev/char/%1:%2/subsystem").arg(maj).arg(min)).canonicalFilePath();
  return subsystem.endsWith("/class/tty");
}

} // namespace

QString PortNames::deviceForNumber(int number) {
  for (const Range &r : kRanges) {
    if (number >= r.first && number <= r.last)
      return QString(r.prefix) + QString::number(number - r.first);
  }
  return {};
}

bool PortNames::isPath(const QString &text) {
  return text.startsWith('/');
}

bool PortNames::isAllowedDevice(const QString &path) {
  struct stat st {};
  // stat follows links, so a by-id link is judged by the device it leads to.
  if (::stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
    return false;
  const unsigned maj = major(st.st_rdev);
  const unsigned min = minor(st.st_rdev);
  if (maj >= kPtySlaveFirst && maj <= kPtySlaveLast)
    return true;
  if (maj == kTtyAuxMajor || (maj == kTtyMajor && min < 64))
    return false;
  return inTtyClass(maj, min);
}

bool PortNames::portExists(int number) {
  const QString device = deviceForNumber(number);
  if (device.isEmpty() || !QFileInfo::exists(device))
    return false;
  // A list rebuild asks for 99 numbers in a row: enumerate the host's ports once for all of them.
  static QList<QSerialPortInfo> ports;
  static QElapsedTimer age;
  // A list older than a second is built anew, so a port plugged in since is seen at the next
  // rebuild.
  if (!age.isValid() || age.elapsed() > 1000) {
    ports = QSerialPortInfo::availablePorts();
    age.start();
  }
  for (const QSerialPortInfo &info : ports) {
    if (info.systemLocation() == device)
      return true;
  }
  return false;
}
