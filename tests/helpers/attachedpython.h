#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

// An application on a serial port written with Python's termios and fcntl,
// started through ostrel-attach or on its own. It opens the path and carries
// out each step in turn, printing one line per step:
//   set:<B-constant>:<flag>,<flag>  tcsetattr with those c_cflag bits (CS5..CS8,
//                                   PARENB, PARODD, CMSPAR, CSTOPB) on a raw base
//   amend:<flag>,<flag>             tcgetattr, those c_cflag bits added (a CSn replaces
//                                   the data bits), tcsetattr; nothing else changed
//   rate:<B-constant>               tcgetattr, that rate set, tcsetattr: nothing else changed
//   set2:<rate>:<flag>,<flag>       TCSETS2 with BOTHER and that rate
//   setb:<flag>,<flag>              tcsetattr with the speed BOTHER (the rate stays the kernel's)
//   setraw:<flag>,<flag>            a plain TCSETS ioctl with BOTHER in c_cflag
//   errno-after-set:<flag>,<flag>   TCSETS at B9600, errno set to EDOM first: "<rc> <errno>"
//   mnull:<request>                 TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC with a null pointer
//   get                             "cs<n> parenb=<0|1> parodd=<0|1> cstopb=<0|1> <speed>"
//   mbis:<line> / mbic:<line>       TIOCMBIS / TIOCMBIC with DTR or RTS: "ok" or the errno name
//   mget                            TIOCMGET: the bits in decimal, or the errno name
//   mget-until-answered             TIOCMGET again and again until it works (15 s at most)
//   miwait:<line>,<line>            TIOCMIWAIT (CTS, DSR, CD, RI), then TIOCMGET: "ok <bits>"
//   miwait-alarm:<line>             the same, interrupted by SIGALRM after 0.3 s: "EINTR"
//   write:<n>                       writes n bytes "W": "ok"
//   break                           tcsendbreak(fd, 0): "ok" or the errno name
//   break-on                        TIOCSBRK: "ok" or the errno name
//   ready                           prints "ready" at once (the next step may then block)
//   hold                            keeps the port open until a line arrives on stdin
class AttachedPython {
public:
  // The lines printed, or nullopt when the script failed or did not end in time.
  static std::optional<QStringList> run(bool attached, const QString &path,
                                        const QStringList &steps, int timeoutMs = 20000);
  // The same in two halves, for a test that acts while the script runs.
  static std::unique_ptr<QProcess> start(bool attached, const QString &path,
                                         const QStringList &steps);
  static std::optional<QStringList> finish(QProcess &python, int timeoutMs = 20000);
  // The launcher under test.
  static QString launcher();
};
