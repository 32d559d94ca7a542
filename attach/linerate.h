#ifndef OSTREL_LINERATE_H
#define OSTREL_LINERATE_H

#include <stdint.h>
#include <termios.h>

#ifndef BOTHER
#define BOTHER 0010000 /* the kernel's: the rate is in c_ospeed */
#endif

/* The output rate in baud that c_cflag names; for BOTHER the one in other
 * (a termios2's c_ospeed). 0 for B0 and for a code it does not know. */
uint32_t ostrel_rate_of(tcflag_t cflag, speed_t other);

#endif
