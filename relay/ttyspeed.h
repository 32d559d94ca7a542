#pragma once

// Reads and writes a terminal's baud rate through the kernel's termios2
// interface, which also carries rates that have no B-constant. Standard
// rates are written as their B-constant, the others as BOTHER.
class TtySpeed {
public:
  // The output baud rate, or -1 when the descriptor cannot tell.
  static int read(int fd);
  // The output baud rate and the control flags in one call (the flags have
  // the same values as <termios.h>'s); false when the descriptor cannot tell.
  static bool readWithFlags(int fd, int &baudRate, unsigned &cflag);
  static bool write(int fd, int baudRate);
};
