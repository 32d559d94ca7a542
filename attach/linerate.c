/* The rate in baud a termios names, for libostrel-attach.so. */
#define _GNU_SOURCE
#include "linerate.h"

#include <stddef.h>

/* Each termios speed code paired with its rate in baud, searched in order by ostrel_rate_of; B0
   maps to 0, so a caller cannot tell a hang-up from an unknown code. */
static const struct {
  speed_t code;
  uint32_t rate;
} rates[] = {{B0, 0},
             {B50, 50},
             {B75, 75},
             {B110, 110},
             {B134, 134},
             {B150, 150},
             {B200, 200},
             {B300, 300},
             {B600, 600},
             {B1200, 1200},
             {B1800, 1800},
             {B2400, 2400},
             {B4800, 4800},
             {B9600, 9600},
             {B19200, 19200},
             {B38400, 38400},
             {B57600, 57600},
             {B115200, 115200},
             {B230400, 230400},
             {B460800, 460800},
             {B500000, 500000},
             {B576000, 576000},
             {B921600, 921600},
             {B1000000, 1000000},
             {B1152000, 1152000},
             {B1500000, 1500000},
             {B2000000, 2000000},
             {B2500000, 2500000},
             {B3000000, 3000000},
             {B3500000, 3500000},
             {B4000000, 4000000}};

/* Masks c_cflag with CBAUD to get the speed code: a cflag holding B9600 with CS8 and PARENB set
   masks to B9600 and answers 9600. */
uint32_t ostrel_rate_of(tcflag_t cflag, speed_t other) {
  size_t i;
  /* With BOTHER the rate is not coded in cflag, so the caller's other value is returned as given. */
  if ((cflag & CBAUD) == BOTHER)
    return (uint32_t)other;
  for (i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
    if (rates[i].code == (cflag & CBAUD))
      return rates[i].rate;
  }
  /* A code missing from the table answers 0, as B0 does. */
  return 0;
}
