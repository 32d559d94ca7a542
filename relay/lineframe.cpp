#include "lineframe.h"

#include <cerrno>
#include <cstring>
#include <termios.h>

namespace {

tcflag_t sizeFlag(int dataBits) {
  switch (dataBits) {
  case 5:
    return CS5;
  case 6:
    return CS6;
  case 7:
    return CS7;
  default:
    return CS8;
  }
}

constexpr tcflag_t kFrameFlags = CSIZE | PARENB | PARODD | CMSPAR;

} // namespace

bool LineFrame::apply(int fd, const LineSettings &settings, QString *why) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  tio.c_cflag = (tio.c_cflag & ~kFrameFlags) | sizeFlag(settings.dataBits) |
                LineFrame::parityFlags(settings.parity);
  // Bytes with a parity error pass as they came, as without parity.
  tio.c_iflag = (tio.c_iflag & ~(PARMRK | INPCK)) | IGNPAR;
  if (::tcsetattr(fd, TCSANOW, &tio) == 0)
    return true;
  const int error = errno;
  // What the kernel kept may differ only where a pseudo-terminal ignores the
  // frame: then nothing was refused.
  termios kept{};
  if (error == EINVAL && ::tcgetattr(fd, &kept) == 0 &&
      (kept.c_cflag & ~(CSIZE | PARENB)) == (tio.c_cflag & ~(CSIZE | PARENB)) &&
      kept.c_iflag == tio.c_iflag)
    return true;
  *why = QString::fromLocal8Bit(std::strerror(error));
  return false;
}

unsigned LineFrame::parityFlags(LineSettings::Parity parity) {
  switch (parity) {
  case LineSettings::Parity::Odd:
    return PARENB | PARODD;
  case LineSettings::Parity::Even:
    return PARENB;
  case LineSettings::Parity::Mark:
    return PARENB | PARODD | CMSPAR;
  case LineSettings::Parity::Space:
    return PARENB | CMSPAR;
  case LineSettings::Parity::None:
    break;
  }
  return 0;
}
