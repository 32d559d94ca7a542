#pragma once

// Reads and writes a terminal's baud rate through the kernel's termios2
// interface, which also carries rates that have no B-constant. Standard
// rates are written as their B-constant, the others as BOTHER.
class TtySpeed {
public:
  // The output baud rate, or -1 when the descriptor cannot tell.
  static int read(int fd);
  static bool write(int fd, int baudRate);
};
