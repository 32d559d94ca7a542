#ifndef OSTREL_MONITORLINK_H
#define OSTREL_MONITORLINK_H

#include "attachprotocol.h"

#include <stdint.h>

/* How long the monitor may take to accept or answer a call, in seconds. */
#define REPLY_TIMEOUT_S 2

/* A connection to the monitor, and what names the pseudo-terminal it is for. */
struct ostrel_monitor {
  int sock;
  int fd;
  uint64_t key;
};

/* Connects to the monitor that offers fd as its virtual port, answering 0;
 * -1 when fd is anything else or no monitor of ours answers (then the caller
 * behaves exactly as without us). */
int ostrel_connect_monitor(int fd, struct ostrel_monitor *m);
/* That pseudo-terminal is not asked about for a while: for a second, or
 * longer when the monitor did not answer in time. */
void ostrel_remember_negative(int fd, uint64_t key, int timed_out);
/* The errno of a call that ran out of time. */
int ostrel_is_time_out(int error);

#endif
