/* A Windows console program that uses a serial port the way Windows programs
 * do, for the test that runs it under Wine against the monitor's virtual port.
 *
 *   wincomm.exe PORT LINE
 *
 * opens PORT (COM1), writes LINE and a line feed, reads a reply up to its line
 * feed, then sets 19200 baud, 7 data bits, even parity, 1 stop bit, raises DTR
 * and reads the modem status. The line goes first because a pseudo-terminal
 * standing in for the device takes only 8 data bits without parity: after the
 * settings reach the device side it may no longer carry the reply.
 *
 * Every step prints one line, "name ok [detail]" or "name fail ERROR", so the
 * test reads what each call answered. Exit status: 0 when open, write and read
 * worked, 1 otherwise. */

#include <windows.h>

#include <stdio.h>
#include <string.h>

static void report(const char *step, BOOL ok, const char *detail) {
  if (ok)
    printf("%s ok%s%s\n", step, detail[0] ? " " : "", detail);
  else
    printf("%s fail %lu\n", step, (unsigned long)GetLastError());
  fflush(stdout);
}

/* Reads bytes until a line feed, a full buffer or the port's timeout. */
static BOOL readLine(HANDLE port, char *line, size_t size) {
  size_t used = 0;
  while (used + 1 < size) {
    DWORD got = 0;
    if (!ReadFile(port, line + used, 1, &got, NULL))
      return FALSE;
    if (got == 0)
      break;
    if (line[used++] == '\n')
      break;
  }
  line[used] = '\0';
  while (used > 0 && (line[used - 1] == '\n' || line[used - 1] == '\r'))
    line[--used] = '\0';
  return used > 0;
}

static BOOL exchangeLine(HANDLE port, const char *text) {
  char out[256];
  char reply[256];
  DWORD written = 0;
  int length = snprintf(out, sizeof out, "%s\n", text);
  if (length < 0 || (size_t)length >= sizeof out)
    return FALSE;
  BOOL ok = WriteFile(port, out, (DWORD)length, &written, NULL) && written == (DWORD)length;
  report("write", ok, "");
  if (!ok)
    return FALSE;
  ok = readLine(port, reply, sizeof reply);
  report("read", ok, reply);
  return ok;
}

static void changeSettings(HANDLE port) {
  DCB dcb;
  char detail[64];
  memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  BOOL ok = GetCommState(port, &dcb);
  if (ok) {
    dcb.BaudRate = 19200;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.fParity = TRUE;
    dcb.StopBits = ONESTOPBIT;
    ok = SetCommState(port, &dcb);
  }
  report("setcommstate", ok, "");
  memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (GetCommState(port, &dcb)) {
    snprintf(detail, sizeof detail, "%lu %u %u %u", (unsigned long)dcb.BaudRate,
             (unsigned)dcb.ByteSize, (unsigned)dcb.Parity, (unsigned)dcb.StopBits);
    report("getcommstate", TRUE, detail);
  } else {
    report("getcommstate", FALSE, "");
  }
  report("setdtr", EscapeCommFunction(port, SETDTR), "");
  DWORD status = 0;
  ok = GetCommModemStatus(port, &status);
  snprintf(detail, sizeof detail, "0x%lx", (unsigned long)status);
  report("modemstatus", ok, detail);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: wincomm PORT LINE\n");
    return 2;
  }
  char device[64];
  snprintf(device, sizeof device, "\\\\.\\%s", argv[1]);
  HANDLE port = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  report("open", port != INVALID_HANDLE_VALUE, argv[1]);
  if (port == INVALID_HANDLE_VALUE)
    return 1;
  COMMTIMEOUTS timeouts;
  memset(&timeouts, 0, sizeof timeouts);
  /* A reply the test gives within seconds; a missing one ends the read, not the program. */
  timeouts.ReadTotalTimeoutConstant = 30000;
  timeouts.WriteTotalTimeoutConstant = 30000;
  report("timeouts", SetCommTimeouts(port, &timeouts), "");
  const BOOL exchanged = exchangeLine(port, argv[2]);
  changeSettings(port);
  CloseHandle(port);
  return exchanged ? 0 : 1;
}
