/*
 * libostrel-attach.so: preloaded into an application by ostrel-attach. On the
 * monitor's own virtual port, and nowhere else, the termios, modem-line and
 * break calls are answered from the monitor, which passes them on to the
 * device side: a pseudo-terminal alone drops parity, data bits, modem lines
 * and breaks. Every other call, and every call on another descriptor, goes
 * to the real function unchanged.
 *
 * This code runs inside arbitrary programs: no allocation, no stdio, no
 * locks, nothing done at load beyond looking up the real functions, and
 * errno left as the real call leaves it.
 */
#define _GNU_SOURCE
#include "attachprotocol.h"
#include "linerate.h"
#include "monitorlink.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* The kernel's termios2 (its header clashes with <termios.h>); TCGETS2 and
 * friends from <asm/ioctls.h> name this layout. The kernel's plain termios
 * has the same leading fields, c_cflag included. */
struct termios2 {
  tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
  speed_t c_ispeed, c_ospeed;
};

#define EXPORT __attribute__((visibility("default")))
/* The bits a pseudo-terminal forces whatever the application asks. */
#define FORCED_CFLAG (CSIZE | PARENB | CREAD)

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*tcsetattr_fn)(int, int, const struct termios *);
typedef int (*tcgetattr_fn)(int, struct termios *);
typedef int (*tcsendbreak_fn)(int, int);

static ioctl_fn real_ioctl;
static tcsetattr_fn real_tcsetattr;
static tcgetattr_fn real_tcgetattr;
static tcsendbreak_fn real_tcsendbreak;

static void *next_symbol(const char *name) {
  return dlsym(RTLD_NEXT, name);
}

/* Looked up at load, and again on first use should another library's
 * constructor call in before ours has run. */
__attribute__((constructor)) static void resolve(void) {
  real_ioctl = (ioctl_fn)next_symbol("ioctl");
  real_tcsetattr = (tcsetattr_fn)next_symbol("tcsetattr");
  real_tcgetattr = (tcgetattr_fn)next_symbol("tcgetattr");
  real_tcsendbreak = (tcsendbreak_fn)next_symbol("tcsendbreak");
}

static int resolved(void) {
  if (!real_ioctl || !real_tcsetattr || !real_tcgetattr || !real_tcsendbreak)
    resolve();
  return real_ioctl && real_tcsetattr && real_tcgetattr && real_tcsendbreak;
}

/* Sends one request and reads its reply, waiting wait_ms for it (the
 * connection's own budget when 0, without end when negative). Answers 0 on a
 * valid reply, -1 when the monitor failed us, and -2 when a signal
 * interrupted a wait. */
static int exchange(int sock, uint32_t op, const uint32_t arg[4], struct ostrel_attach_reply *reply,
                    int interruptible, long wait_ms) {
  struct ostrel_attach_request req;
  size_t done = 0;
  ssize_t n;
  memset(&req, 0, sizeof req);
  req.magic = OSTREL_ATTACH_MAGIC;
  req.op = op;
  memcpy(req.arg, arg, sizeof req.arg);
  while (done < sizeof req) {
    n = send(sock, (const char *)&req + done, sizeof req - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return -1;
    done += (size_t)n;
  }
  if (wait_ms != 0) {
    struct timeval limit = {0, 0}; /* zero: no limit */
    if (wait_ms > 0) {
      limit.tv_sec = wait_ms / 1000;
      limit.tv_usec = (wait_ms % 1000) * 1000;
    }
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  for (done = 0; done < sizeof *reply;) {
    n = recv(sock, (char *)reply + done, sizeof *reply - done, 0);
    if (n < 0 && errno == EINTR) {
      if (interruptible)
        return -2;
      continue;
    }
    if (n <= 0)
      return -1;
    done += (size_t)n;
  }
  return reply->magic == OSTREL_ATTACH_MAGIC && reply->op == op ? 0 : -1;
}

/* One call to the monitor on a fresh connection; the connection ends with
 * the call, so nothing is left open in the application. Only a call that
 * waits on the device (wait_ms as for exchange) may be interrupted. */
static int ask(const struct ostrel_monitor *m, uint32_t op, uint32_t a0, uint32_t a1,
               struct ostrel_attach_reply *reply, long wait_ms) {
  const uint32_t arg[4] = {a0, a1, 0, 0};
  const int rc = exchange(m->sock, op, arg, reply, wait_ms != 0, wait_ms);
  /* A monitor that took the call but did not answer within its budget (a
   * stopped one: the kernel accepts for it) is not asked again for a while.
   * A call that waits on the device may take as long as the device does. */
  if (rc == -1 && wait_ms >= 0 && ostrel_is_time_out(errno))
    ostrel_remember_negative(m->fd, m->key, 1);
  close(m->sock);
  return rc;
}

/* Tells the monitor what the application set. A monitor that fails us only
 * loses the mirroring; the pseudo-terminal still takes the call. */
static void report_settings(const struct ostrel_monitor *m, tcflag_t cflag, speed_t other) {
  struct ostrel_attach_reply reply;
  ask(m, OSTREL_ATTACH_SET_TERMIOS, cflag, ostrel_rate_of(cflag, other), &reply, 0);
}

/* The rate behind BOTHER when the caller gave none: a plain termios (and
 * glibc's, whose c_ospeed holds a B-code) leaves the kernel's rate as it
 * stands, so the rate the terminal has now is the one it keeps. */
static speed_t rate_kept(int fd, tcflag_t cflag, speed_t given) {
  struct termios2 now;
  if ((cflag & CBAUD) != BOTHER || real_ioctl(fd, TCGETS2, &now) != 0)
    return given;
  return now.c_ospeed;
}

/* Gives back the data bits, parity and receiver flag the application set,
 * which the pseudo-terminal forced away, unless someone else has changed the
 * settings since (then the pseudo-terminal's own stand). */
static void restore_cflag(const struct ostrel_monitor *m, tcflag_t *cflag) {
  struct ostrel_attach_reply reply;
  if (ask(m, OSTREL_ATTACH_GET_CFLAG, 0, 0, &reply, 0) != 0 || reply.status != 0 ||
      reply.value[0] != 1)
    return;
  if ((reply.value[1] & ~(tcflag_t)FORCED_CFLAG) == (*cflag & ~(tcflag_t)FORCED_CFLAG))
    *cflag = (*cflag & ~(tcflag_t)FORCED_CFLAG) | (reply.value[1] & FORCED_CFLAG);
}

static int answer(int rc, const struct ostrel_attach_reply *reply) {
  if (rc == -2) {
    errno = EINTR;
    return -1;
  }
  if (rc != 0) {
    errno = EIO;
    return -1;
  }
  if (reply->status != 0) {
    errno = reply->status;
    return -1;
  }
  return 0;
}

static int modem_call(const struct ostrel_monitor *m, unsigned long request, void *arg) {
  struct ostrel_attach_reply reply;
  int rc;
  /* As the kernel answers a bad pointer; TIOCMIWAIT's argument is a mask. */
  if (!arg && request != TIOCMIWAIT) {
    close(m->sock);
    errno = EFAULT;
    return -1;
  }
  switch (request) {
  case TIOCMGET:
    rc = answer(ask(m, OSTREL_ATTACH_GET_LINES, 0, 0, &reply, 0), &reply);
    if (rc == 0)
      *(int *)arg = (int)reply.value[0];
    return rc;
  case TIOCMSET:
    return answer(ask(m, OSTREL_ATTACH_SET_LINES, OSTREL_ATTACH_LINES_SET,
                      (uint32_t) * (const int *)arg, &reply, 0),
                  &reply);
  case TIOCMBIS:
  case TIOCMBIC:
    return answer(ask(m, OSTREL_ATTACH_SET_LINES,
                      request == TIOCMBIS ? OSTREL_ATTACH_LINES_RAISE : OSTREL_ATTACH_LINES_DROP,
                      (uint32_t) * (const int *)arg, &reply, 0),
                  &reply);
  case TIOCMIWAIT:
    return answer(ask(m, OSTREL_ATTACH_WAIT_LINES, (uint32_t)(unsigned long)arg, 0, &reply, -1),
                  &reply);
  }
  return -1;
}

/* A timed break is answered once it is over: its length plus the usual
 * budget, so that a monitor stuck in the meantime does not hold the caller. */
static long break_wait(uint32_t kind, uint32_t ms) {
  return (kind == OSTREL_ATTACH_BREAK_TIMED ? (long)ms : 0) + REPLY_TIMEOUT_S * 1000L;
}

static int break_call(const struct ostrel_monitor *m, unsigned long request, unsigned long arg) {
  struct ostrel_attach_reply reply;
  uint32_t kind = OSTREL_ATTACH_BREAK_TIMED, ms = 250;
  if (request == TIOCSBRK || request == TIOCCBRK)
    kind = request == TIOCSBRK ? OSTREL_ATTACH_BREAK_ON : OSTREL_ATTACH_BREAK_OFF;
  else if (request == TCSBRKP && arg != 0)
    ms = (uint32_t)(arg > 100 ? 10000 : arg * 100);
  return answer(ask(m, OSTREL_ATTACH_BREAK, kind, ms, &reply, break_wait(kind, ms)), &reply);
}

static int is_attach_request(unsigned long request, unsigned long arg) {
  switch (request) {
  case TCGETS:
  case TCSETS:
  case TCSETSW:
  case TCSETSF:
  case TCGETS2:
  case TCSETS2:
  case TCSETSW2:
  case TCSETSF2:
  case TIOCMGET:
  case TIOCMSET:
  case TIOCMBIS:
  case TIOCMBIC:
  case TIOCMIWAIT:
  case TIOCSBRK:
  case TIOCCBRK:
  case TCSBRKP:
    return 1;
  case TCSBRK: /* a non-zero argument only drains the output */
    return arg == 0;
  }
  return 0;
}

static int termios_call(const struct ostrel_monitor *m, int fd, unsigned long request, void *arg) {
  struct termios2 *tio = arg;
  const int two =
      request == TCGETS2 || request == TCSETS2 || request == TCSETSW2 || request == TCSETSF2;
  int rc, saved;
  if (!arg) {
    close(m->sock);
    return real_ioctl(fd, request, arg);
  }
  if (request == TCGETS || request == TCGETS2) {
    rc = real_ioctl(fd, request, arg);
    if (rc == 0) {
      saved = errno;
      restore_cflag(m, &tio->c_cflag);
      errno = saved;
    } else {
      close(m->sock);
    }
    return rc;
  }
  /* The monitor hears of the settings before the pseudo-terminal takes them,
   * so its own look at the pseudo-terminal never sees a half of them. */
  saved = errno;
  report_settings(m, tio->c_cflag, two ? tio->c_ospeed : rate_kept(fd, tio->c_cflag, 0));
  errno = saved;
  return real_ioctl(fd, request, arg);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  void *arg;
  struct ostrel_monitor m;
  int saved, found;
  va_start(ap, request);
  arg = va_arg(ap, void *);
  va_end(ap);
  if (!resolved()) {
    errno = ENOSYS;
    return -1;
  }
  if (!is_attach_request(request, (unsigned long)arg))
    return real_ioctl(fd, request, arg);
  saved = errno;
  found = ostrel_connect_monitor(fd, &m) == 0;
  errno = saved;
  if (!found)
    return real_ioctl(fd, request, arg);
  switch (request) {
  case TIOCMGET:
  case TIOCMSET:
  case TIOCMBIS:
  case TIOCMBIC:
  case TIOCMIWAIT:
    return modem_call(&m, request, arg);
  case TIOCSBRK:
  case TIOCCBRK:
  case TCSBRK:
  case TCSBRKP:
    return break_call(&m, request, (unsigned long)arg);
  }
  return termios_call(&m, fd, request, arg);
}

/* glibc's tcsetattr fails with EINVAL when the terminal came out of the call
 * unchanged although the data bits, parity or receiver flag asked for differ
 * from what it holds: a pseudo-terminal drops exactly those. An application
 * that set them, read them back from us and sets them again with nothing else
 * changed (as Wine does for every line setting) would get that error where a
 * real port takes the call; so the pseudo-terminal is given its own. */
static void keep_forced_bits(int fd, struct termios *t) {
  struct termios now;
  if (real_tcgetattr(fd, &now) == 0)
    t->c_cflag = (t->c_cflag & ~(tcflag_t)FORCED_CFLAG) | (now.c_cflag & FORCED_CFLAG);
}

EXPORT int tcsetattr(int fd, int action, const struct termios *t) {
  struct termios passed;
  struct ostrel_monitor m;
  int saved;
  if (!resolved()) {
    errno = ENOSYS;
    return -1;
  }
  saved = errno;
  if (!t || ostrel_connect_monitor(fd, &m) != 0) {
    errno = saved;
    return real_tcsetattr(fd, action, t);
  }
  report_settings(&m, t->c_cflag, rate_kept(fd, t->c_cflag, 0));
  passed = *t;
  keep_forced_bits(fd, &passed);
  errno = saved;
  return real_tcsetattr(fd, action, &passed);
}

EXPORT int tcgetattr(int fd, struct termios *t) {
  struct ostrel_monitor m;
  int saved, rc;
  if (!resolved()) {
    errno = ENOSYS;
    return -1;
  }
  rc = real_tcgetattr(fd, t);
  if (rc != 0)
    return rc;
  saved = errno;
  if (ostrel_connect_monitor(fd, &m) == 0)
    restore_cflag(&m, &t->c_cflag);
  errno = saved;
  return rc;
}

EXPORT int tcsendbreak(int fd, int duration) {
  struct ostrel_attach_reply reply;
  struct ostrel_monitor m;
  int saved, found;
  uint32_t ms;
  if (!resolved()) {
    errno = ENOSYS;
    return -1;
  }
  saved = errno;
  found = ostrel_connect_monitor(fd, &m) == 0;
  errno = saved;
  if (!found)
    return real_tcsendbreak(fd, duration);
  /* As glibc counts it: zero is a quarter second, anything else whole tenths. */
  ms = duration <= 0 ? 250 : (uint32_t)(duration > 10000 ? 100 : (duration + 99) / 100) * 100;
  return answer(ask(&m, OSTREL_ATTACH_BREAK, OSTREL_ATTACH_BREAK_TIMED, ms, &reply,
                    break_wait(OSTREL_ATTACH_BREAK_TIMED, ms)),
                &reply);
}
