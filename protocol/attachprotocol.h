#ifndef OSTREL_ATTACHPROTOCOL_H
#define OSTREL_ATTACHPROTOCOL_H

/*
 * What the preloaded library of an attached application and the monitor say
 * to each other. Plain C: the library is built without Qt or C++.
 *
 * The monitor listens on a Unix stream socket named after the device number
 * of its virtual port's pseudo-terminal slave, "<major>:<minor>", in a folder
 * that only its user can enter: "$XDG_RUNTIME_DIR/ostrel-attach", or
 * "/tmp/ostrel-attach-<uid>" where that variable is not set. No other user
 * can put a name there first (as anyone can in the abstract namespace); a
 * name left by a monitor that is gone answers nothing. Both sides check that
 * the folder is the user's own and private, and each checks the other's user
 * id.
 *
 * Every message has a fixed size; a request is answered by one reply with
 * the same operation. Sizes are never taken from the peer.
 */

#include <stdint.h>

#define OSTREL_ATTACH_MAGIC 0x4f415454u /* "OATT" */
#define OSTREL_ATTACH_RUNTIME_FOLDER "/ostrel-attach"
#define OSTREL_ATTACH_TMP_FOLDER "/tmp/ostrel-attach-"

enum ostrel_attach_op {
  /* arg[0] c_cflag the application set, arg[1] its output rate in baud (0: hang-up) */
  OSTREL_ATTACH_SET_TERMIOS = 1,
  /* reply value[0] 1 when value[1] holds the c_cflag last set, 0 when none is known */
  OSTREL_ATTACH_GET_CFLAG = 2,
  /* arg[0] 0 set, 1 raise, 2 drop; arg[1] TIOCM_DTR/TIOCM_RTS bits */
  OSTREL_ATTACH_SET_LINES = 3,
  /* reply value[0]: the application's DTR/RTS with the device's CTS, DSR, CD, RI */
  OSTREL_ATTACH_GET_LINES = 4,
  /* arg[0] TIOCM_* mask; answered once a masked device line changes, value[0] as above */
  OSTREL_ATTACH_WAIT_LINES = 5,
  /* arg[0] 1 on, 0 off, 2 a timed break of arg[1] ms answered when it is over */
  OSTREL_ATTACH_BREAK = 6
};

enum { OSTREL_ATTACH_BREAK_OFF = 0, OSTREL_ATTACH_BREAK_ON = 1, OSTREL_ATTACH_BREAK_TIMED = 2 };
enum { OSTREL_ATTACH_LINES_SET = 0, OSTREL_ATTACH_LINES_RAISE = 1, OSTREL_ATTACH_LINES_DROP = 2 };

struct ostrel_attach_request {
  uint32_t magic;
  uint32_t op;
  uint32_t arg[4];
};

struct ostrel_attach_reply {
  uint32_t magic;
  uint32_t op;
  int32_t status; /* 0, or a positive errno value the call fails with */
  uint32_t value[2];
};

#endif
