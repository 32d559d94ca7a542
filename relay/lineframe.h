#pragma once

#include "linesettings.h"

#include <QString>

// Sets a tty's character frame: data bits and parity, mark and space
// included. Qt Serial Port is not asked for either: it never clears CMSPAR
// again once set, and on a pseudo-terminal, whose kernel keeps CS8 and no
// parity whatever is asked, the C library reports its own check of the
// result as a refusal (EINVAL) although nothing was refused.
class LineFrame {
public:
  // False, with the system's words in `why`, when the kernel refuses.
  static bool apply(int fd, const LineSettings &settings, QString *why);
  // The termios c_cflag bits of a parity (PARENB, PARODD, CMSPAR).
  static unsigned parityFlags(LineSettings::Parity parity);
};
