/*
 * Reads and writes a terminal's baud rate with the TCGETS2 and TCSETS2 ioctls, each retried when a
 * signal interrupts it. A write first reads the current settings, changes only the speed bits and
 * the two rate fields, and writes the whole structure back, so every other setting of the
 * descriptor stays as it was.
 */
#include "ttyspeed.h"

// The kernel's own termios2 definitions clash with <termios.h>, so this file
// keeps to them alone.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace {

struct StandardRate {
  int rate;
  unsigned code;
};

// Rates that have a B-constant are set with it: classic programs read the
// rate back through cfgetospeed, which knows nothing of BOTHER.
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000}};

unsigned speedCode(int baudRate) {
  for (const StandardRate &standard : kStandardRates) {
    if (standard.rate == baudRate)
      return standard.code;
  }
  // A rate missing from the table, 12345 say, gets BOTHER, and the kernel then takes the rate from
  // c_ospeed and c_ispeed as they are written.
  return BOTHER;
}

int ioctlRetrying(int fd, unsigned long request, termios2 *tio) {
  int rc;
  do {
    rc = ioctl(fd, request, tio);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

} // namespace

int TtySpeed::read(int fd) {
  int baudRate = 0;
  unsigned cflag = 0;
  return readWithFlags(fd, baudRate, cflag) ? baudRate : -1;
}

bool TtySpeed::readWithFlags(int fd, int &baudRate, unsigned &cflag) {
  termios2 tio{};
  if (ioctlRetrying(fd, TCGETS2, &tio) < 0)
    return false;
  baudRate = int(tio.c_ospeed);
  cflag = tio.c_cflag;
  return true;
}

bool TtySpeed::write(int fd, int baudRate) {
  termios2 tio{};
  if (baudRate <= 0 || ioctlRetrying(fd, TCGETS2, &tio) < 0)
    return false;
  const unsigned code = speedCode(baudRate);
  // The input speed code sits IBSHIFT bits above the output one; both are cleared and given the
  // same code, so input and output run at one rate.
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= code | (code << IBSHIFT);
  tio.c_ospeed = unsigned(baudRate);
  tio.c_ispeed = unsigned(baudRate);
  return ioctlRetrying(fd, TCSETS2, &tio) == 0;
}
