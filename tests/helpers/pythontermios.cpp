/*
 * Runs a short Python script as a separate process that opens a tty, sets or clears named c_cflag
 * bits and the speed, and prints the output speed it reads back. apply waits for the script while
 * the event loop runs and returns that printed text.
 */
#include "pythontermios.h"

#include "waitfor.h"

#include <QProcess>

namespace {

// Python's termios has no CMSPAR; its value is the Linux one.
const char *const kScript = R"(
import os, sys, termios
flags = {'CSTOPB': termios.CSTOPB, 'PARENB': termios.PARENB, 'PARODD': termios.PARODD,
         'CMSPAR': getattr(termios, 'CMSPAR', 0o10000000000)}
path, speed, to_set, to_clear = sys.argv[1:5]
fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
a = termios.tcgetattr(fd)
for name in filter(None, to_set.split(',')):
    a[2] |= flags[name]
for name in filter(None, to_clear.split(',')):
    a[2] &= ~flags[name]
if speed:
    a[4] = a[5] = getattr(termios, speed)
if speed or to_set or to_clear:
    termios.tcsetattr(fd, termios.TCSANOW, a)
a = termios.tcgetattr(fd)
names = {getattr(termios, n): n for n in dir(termios) if n[:1] == 'B' and n[1:].isdigit()}
print(names.get(a[5], a[5]))
os.close(fd)
)";

} // namespace

std::optional<QString> PythonTermios::apply(const QString &path, const QString &speed,
                                            const QStringList &set, const QStringList &clear) {
  QProcess python;
  python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // An empty list joins to an empty argument, which the script skips; {"CSTOPB","PARENB"} arrives
  // as "CSTOPB,PARENB".
  python.start("python3", {"-c", kScript, path, speed, set.join(','), clear.join(',')});
  // The event loop runs meanwhile: the windows under test keep working.
  if (!waitFor([&] { return python.state() == QProcess::NotRunning; }, 20000))
    return std::nullopt;
  // A Python exception ends the script with a nonzero code.
  if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    return std::nullopt;
  // trimmed drops the newline that print adds.
  return QString::fromLocal8Bit(python.readAllStandardOutput()).trimmed();
}
