/*
 * How the attach library finds the monitor that offers a pseudo-terminal:
 * the socket in the user's private folder, the checks on the folder and the
 * peer, and the memory of terminals no monitor answered for. Part of
 * libostrel-attach.so: no allocation, no stdio, no locks.
 */
#define _GNU_SOURCE
#include "monitorlink.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#define PTY_SLAVE_MAJOR_FIRST 136
#define PTY_SLAVE_MAJOR_LAST 143

static size_t put_number(char *out, unsigned long value) {
  char digits[24];
  size_t n = 0, i;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value && n < sizeof digits);
  for (i = 0; i < n; ++i)
    out[i] = digits[n - 1 - i];
  return n;
}

/* Appends text to out[*len], keeping room for the terminating zero. */
static int put_text(char *out, size_t cap, size_t *len, const char *text) {
  const size_t n = strlen(text);
  if (*len + n >= cap)
    return -1;
  memcpy(out + *len, text, n);
  *len += n;
  out[*len] = 0;
  return 0;
}

static int put_decimal(char *out, size_t cap, size_t *len, unsigned long value) {
  char digits[24];
  digits[put_number(digits, value)] = 0;
  return put_text(out, cap, len, digits);
}

/* The folder a monitor of ours listens in: where == 0 the one in the runtime
 * folder, where == 1 the one in /tmp. Taken only when it is a folder of our
 * user that nobody else may enter, so that no one else's socket is found. */
static int monitor_folder(char *out, size_t cap, size_t *len, int where) {
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  struct stat st;
  *len = 0;
  out[0] = 0;
  if (where == 0) {
    if (!runtime || runtime[0] != '/' || put_text(out, cap, len, runtime) != 0 ||
        put_text(out, cap, len, OSTREL_ATTACH_RUNTIME_FOLDER) != 0)
      return -1;
  } else if (put_text(out, cap, len, OSTREL_ATTACH_TMP_FOLDER) != 0 ||
             put_decimal(out, cap, len, (unsigned long)geteuid()) != 0) {
    return -1;
  }
  if (lstat(out, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return -1;
  return 0;
}

/* The socket the monitor offering this pseudo-terminal listens on. */
static int monitor_address(struct sockaddr_un *addr, socklen_t *addrlen, dev_t rdev, int where) {
  size_t len;
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (monitor_folder(addr->sun_path, sizeof addr->sun_path, &len, where) != 0 ||
      put_text(addr->sun_path, sizeof addr->sun_path, &len, "/") != 0 ||
      put_decimal(addr->sun_path, sizeof addr->sun_path, &len, major(rdev)) != 0 ||
      put_text(addr->sun_path, sizeof addr->sun_path, &len, ":") != 0 ||
      put_decimal(addr->sun_path, sizeof addr->sun_path, &len, minor(rdev)) != 0)
    return -1;
  *addrlen = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + len + 1);
  return 0;
}

static int peer_is_own_user(int sock) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return 0;
  return cred.uid == geteuid();
}

/* Pseudo-terminals that no monitor answered for in the last second or so,
 * one slot per descriptor number, so that a program asking again and again
 * pays for the socket only once in a while, and a monitor that appears later
 * is still found. A monitor that did not answer in time (stopped, or stuck)
 * is remembered so for longer: each call would otherwise wait the whole
 * budget. A slot holds a hash of the descriptor, the device number and the
 * node's change time (new for every pseudo-terminal made under that number)
 * in its upper bits, a flag for a time-out, and the second of the answer in
 * its lowest 16. Lock-free: a lost update costs only one more look. */
#define NEGATIVE_SLOTS 64
#define STAMP_BITS 0xffffull
#define TIMED_OUT_BIT (1ull << 17)
#define NEGATIVE_S 1
#define TIMED_OUT_S 10
static uint64_t negative[NEGATIVE_SLOTS];

static uint64_t terminal_key(int fd, const struct stat *st) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (uint64_t)(unsigned)fd;
  const uint64_t parts[] = {(uint64_t)st->st_rdev, (uint64_t)st->st_ctim.tv_sec,
                            (uint64_t)st->st_ctim.tv_nsec, (uint64_t)st->st_ino};
  size_t i;
  for (i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
    h ^= parts[i] + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
  }
  /* never the empty slot's 0 */
  return (h & ~(STAMP_BITS | TIMED_OUT_BIT)) | (1ull << 16);
}

static uint64_t now_stamp(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0)
    return 0;
  return (uint64_t)ts.tv_sec & STAMP_BITS;
}

static uint64_t *negative_slot(int fd) {
  return &negative[(unsigned)fd % NEGATIVE_SLOTS];
}

static int known_negative(int fd, uint64_t key) {
  const uint64_t slot = __atomic_load_n(negative_slot(fd), __ATOMIC_RELAXED);
  const uint64_t limit = (slot & TIMED_OUT_BIT) ? TIMED_OUT_S : NEGATIVE_S;
  return (slot & ~(STAMP_BITS | TIMED_OUT_BIT)) == key &&
         ((now_stamp() - (slot & STAMP_BITS)) & STAMP_BITS) <= limit;
}

void ostrel_remember_negative(int fd, uint64_t key, int timed_out) {
  __atomic_store_n(negative_slot(fd), key | (timed_out ? TIMED_OUT_BIT : 0) | now_stamp(),
                   __ATOMIC_RELAXED);
}

int ostrel_is_time_out(int error) {
  return error == ETIMEDOUT || error == EAGAIN || error == EWOULDBLOCK;
}

/* connect() on a non-blocking socket, waiting at most the reply budget. A
 * Unix listener whose backlog is full answers EAGAIN at once: a monitor
 * that does not accept counts as none. */
static int connect_within(int sock, const struct sockaddr *addr, socklen_t len) {
  struct pollfd pfd = {sock, POLLOUT, 0};
  int rc, err = 0;
  socklen_t errlen = sizeof err;
  do {
    rc = connect(sock, addr, len);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0 || errno != EINPROGRESS)
    return rc;
  do {
    rc = poll(&pfd, 1, REPLY_TIMEOUT_S * 1000);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) {
    errno = rc == 0 ? ETIMEDOUT : errno;
    return -1;
  }
  if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &errlen) != 0)
    return -1;
  errno = err;
  return err == 0 ? 0 : -1;
}

/* Connects to the monitor that offers fd as its virtual port in one of the
 * folders, answering 0; -1 when fd is anything else or no monitor of ours
 * answers: then the caller behaves exactly as without us. */
int ostrel_connect_monitor(int fd, struct ostrel_monitor *m) {
  struct stat st;
  struct sockaddr_un addr;
  struct timeval timeout = {REPLY_TIMEOUT_S, 0};
  socklen_t len;
  int sock = -1, rc = -1, where, error = ENOENT;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) < PTY_SLAVE_MAJOR_FIRST ||
      major(st.st_rdev) > PTY_SLAVE_MAJOR_LAST)
    return -1;
  m->fd = fd;
  m->key = terminal_key(fd, &st);
  if (known_negative(fd, m->key))
    return -1;
  for (where = 0; where < 2 && rc != 0; ++where) {
    if (monitor_address(&addr, &len, st.st_rdev, where) != 0)
      continue;
    /* Non-blocking: a stopped monitor's full backlog would hold a blocking
     * connect for good. */
    if (sock >= 0)
      close(sock);
    sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0)
      return -1;
    rc = connect_within(sock, (struct sockaddr *)&addr, len);
    error = rc == 0 ? 0 : errno;
    /* Only a place where no one listens lets the next one be tried. */
    if (rc != 0 && error != ENOENT && error != ECONNREFUSED)
      break;
  }
  /* No one listens, or someone who is not of our user, or no one in time:
   * that stays so for this pseudo-terminal for a while. */
  if (rc != 0 || !peer_is_own_user(sock))
    ostrel_remember_negative(fd, m->key, rc != 0 && ostrel_is_time_out(error));
  /* A monitor that is stuck must not hang the application: after the time-out
   * the call goes to the pseudo-terminal as if no monitor were there. */
  if (rc != 0 || !peer_is_own_user(sock) || fcntl(sock, F_SETFL, 0) != 0 ||
      setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    if (sock >= 0)
      close(sock);
    return -1;
  }
  m->sock = sock;
  return 0;
}
