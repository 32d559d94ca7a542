#pragma once

// An application as a script would be written, run as `python3 -c` with the
// port, the bytes to write in hexadecimal and how many bytes of reply to
// read: it opens the port raw, writes, and prints the reply it read in
// hexadecimal. Options after those three:
//   baud=N  sets that rate first, prints "set" and waits for a line on stdin
//           before it writes
//   7e1     with baud=N, sets 7 data bits and even parity along with the rate
//   hold    keeps the port open after the reply until a line on stdin
inline const char *const kExchangeScript = R"(
import os, select, sys, termios, tty
path, out, want = sys.argv[1], bytes.fromhex(sys.argv[2]), int(sys.argv[3])
options = sys.argv[4:]
fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
for option in options:
    if option.startswith("baud="):
        a = termios.tcgetattr(fd)
        a[4] = a[5] = getattr(termios, "B" + option[5:])
        if "7e1" in options:
            a[2] = (a[2] & ~termios.CSIZE) | termios.CS7 | termios.PARENB
        termios.tcsetattr(fd, termios.TCSANOW, a)
        print("set", flush=True)
        sys.stdin.readline()
os.write(fd, out)
got = b''
while len(got) < want:
    ready, _, _ = select.select([fd], [], [], 20)
    if not ready:
        break
    got += os.read(fd, want - len(got))
print(got.hex(), flush=True)
if "hold" in options:
    sys.stdin.readline()
os.close(fd)
)";
