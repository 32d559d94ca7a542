#include "ttyspeed.h"

// The kernel's own termios2 definitions clash with <termios.h>, so this file
// keeps to them alone.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace {

int ioctlRetrying(int fd, unsigned long request, termios2 *tio) {
  int rc;
  do {
    rc = ioctl(fd, request, tio);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

} // namespace

int TtySpeed::read(int fd) {
  termios2 tio{};
  if (ioctlRetrying(fd, TCGETS2, &tio) < 0)
    return -1;
  return int(tio.c_ospeed);
}

bool TtySpeed::write(int fd, int baudRate) {
  termios2 tio{};
  if (baudRate <= 0 || ioctlRetrying(fd, TCGETS2, &tio) < 0)
    return false;
  tio.c_cflag &= ~CBAUD;
  tio.c_cflag |= BOTHER;
  tio.c_cflag &= ~(CBAUD << IBSHIFT);
  tio.c_cflag |= BOTHER << IBSHIFT;
  tio.c_ospeed = unsigned(baudRate);
  tio.c_ispeed = unsigned(baudRate);
  return ioctlRetrying(fd, TCSETS2, &tio) == 0;
}
