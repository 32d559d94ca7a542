/*
 * ostrel-attach COMMAND [ARGS...]: runs COMMAND with libostrel-attach.so
 * preloaded, so that on the monitor's virtual port it gets parity, data bits,
 * modem lines and breaks through to the device side.
 *
 * The library is looked for beside this program (the build tree) and then
 * where the installation puts it, relative to this program's folder.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "unknown"
#endif
#ifndef OSTREL_ATTACH_LIBDIR
#define OSTREL_ATTACH_LIBDIR "../lib/ostrel-monitor"
#endif
#define LIBRARY_NAME "libostrel-attach.so"

static void usage(FILE *out) {
  fprintf(out, "Usage: ostrel-attach [--help|--version] COMMAND [ARGS...]\n"
               "Runs COMMAND so that, on the Ostrel monitor's virtual port, its parity, data\n"
               "bits, modem lines (DTR, RTS, CTS, DSR, DCD, RI) and breaks reach the device\n"
               "side, which a plain pseudo-terminal cannot carry. Every other file and\n"
               "terminal behaves as without it.\n");
}

/* The folder this program was started from, resolved from the kernel's own
 * record rather than argv[0], which the caller chooses. */
static int own_folder(char *out, size_t size) {
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  char *slash;
  if (n <= 0 || (size_t)n >= size - 1)
    return -1;
  out[n] = '\0';
  slash = strrchr(out, '/');
  if (!slash)
    return -1;
  *slash = '\0';
  return 0;
}

static int find_library(char *out, size_t size) {
  const char *places[] = {"", "/" OSTREL_ATTACH_LIBDIR};
  char folder[PATH_MAX];
  size_t i;
  if (own_folder(folder, sizeof folder) != 0)
    return -1;
  for (i = 0; i < sizeof places / sizeof places[0]; ++i) {
    char candidate[PATH_MAX];
    const int n = snprintf(candidate, sizeof candidate, "%s%s/%s", folder, places[i], LIBRARY_NAME);
    if (n <= 0 || (size_t)n >= sizeof candidate || access(candidate, R_OK) != 0)
      continue;
    if (!realpath(candidate, out) || strlen(out) >= size)
      continue;
    return 0;
  }
  return -1;
}

/* LD_PRELOAD splits its list at blanks and colons: a path holding either
 * would preload something else. */
static int preload_safe(const char *path) {
  return path[0] == '/' && strpbrk(path, " :\t\n") == NULL;
}

static int set_preload(const char *library) {
  const char *old = getenv("LD_PRELOAD");
  char *value;
  size_t len;
  int rc;
  if (!old || !*old)
    return setenv("LD_PRELOAD", library, 1);
  len = strlen(library) + 1 + strlen(old) + 1;
  value = malloc(len);
  if (!value)
    return -1;
  snprintf(value, len, "%s:%s", library, old);
  rc = setenv("LD_PRELOAD", value, 1);
  free(value);
  return rc;
}

int main(int argc, char **argv) {
  char library[PATH_MAX];
  int first = 1, failed;
  if (argc > 1 && strcmp(argv[1], "--help") == 0) {
    usage(stdout);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    printf("ostrel-attach %s\n", OSTREL_VERSION);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--") == 0)
    first = 2;
  if (first >= argc || (first == 1 && argv[1][0] == '-')) {
    usage(stderr);
    return 1;
  }
  if (find_library(library, sizeof library) != 0) {
    fprintf(stderr, "ostrel-attach: %s not found beside the program or in %s\n", LIBRARY_NAME,
            OSTREL_ATTACH_LIBDIR);
    return 1;
  }
  if (!preload_safe(library)) {
    fprintf(stderr, "ostrel-attach: the library's path \"%s\" holds a blank or colon\n", library);
    return 1;
  }
  if (set_preload(library) != 0) {
    fprintf(stderr, "ostrel-attach: %s\n", strerror(errno));
    return 1;
  }
  execvp(argv[first], argv + first);
  failed = errno; /* fprintf may change it */
  fprintf(stderr, "ostrel-attach: %s: %s\n", argv[first], strerror(failed));
  return failed == ENOENT ? 127 : 126;
}
