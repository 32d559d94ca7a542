/*
 * Runs an embedded Python script against a serial port path, either directly as python3 or through
 * the launcher with python3 as its command. start builds the argument list and starts the QProcess
 * without waiting for it, finish waits while the event loop keeps running and then returns
 * standard output split into lines, and run chains the two. Inside the script an OSError,
 * termios.error or SIGALRM interruption in one step prints a line and the loop goes on with the
 * next step. Any other exception ends the script with a nonzero exit, which finish turns into
 * nullopt. An example is a flag name missing from its tables, or a port that cannot be opened.
 */
#include "attachedpython.h"

#include "waitfor.h"

#include <QProcess>

namespace {

// Python's termios lacks CMSPAR; its value is the Linux one.
const char *const kScript = R"(
import errno, fcntl, os, signal, struct, sys, termios
CMSPAR = getattr(termios, 'CMSPAR', 0o10000000000)
flags = {'CS5': termios.CS5, 'CS6': termios.CS6, 'CS7': termios.CS7, 'CS8': termios.CS8,
         'PARENB': termios.PARENB, 'PARODD': termios.PARODD, 'CMSPAR': CMSPAR,
         'CSTOPB': termios.CSTOPB}
lines = {'DTR': termios.TIOCM_DTR, 'RTS': termios.TIOCM_RTS, 'CTS': termios.TIOCM_CTS,
         'DSR': termios.TIOCM_DSR, 'CD': termios.TIOCM_CD, 'RI': termios.TIOCM_RI}
names = {getattr(termios, n): n for n in dir(termios) if n[:1] == 'B' and n[1:].isdigit()}
TIOCMIWAIT = getattr(termios, 'TIOCMIWAIT', 0x545C)
TIOCSBRK = getattr(termios, 'TIOCSBRK', 0x5427)
BOTHER = getattr(termios, 'BOTHER', 0o10000)
TCSETS2 = getattr(termios, 'TCSETS2', 0x402C542B)
requests = {'TIOCMGET': termios.TIOCMGET, 'TIOCMSET': termios.TIOCMSET,
            'TIOCMBIS': termios.TIOCMBIS, 'TIOCMBIC': termios.TIOCMBIC}
def say(text):
    print(text, flush=True)
def bits(text):
    v = 0
    for name in filter(None, text.split(',')):
        v |= lines[name]
    return v
def mget(fd):
    return struct.unpack('i', fcntl.ioctl(fd, termios.TIOCMGET, struct.pack('i', 0)))[0]
def cflag(text):
    v = termios.CREAD | termios.CLOCAL
    for n in filter(None, text.split(',')):
        v |= flags[n]
    return v
def alarm(signum, frame):
    raise InterruptedError
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
for step in sys.argv[2:]:
    op, _, arg = step.partition(':')
    try:
        if op == 'set':
            speed, _, names_ = arg.partition(':')
            a = termios.tcgetattr(fd)
            a[0] = a[1] = a[3] = 0
            a[2] = termios.CREAD | termios.CLOCAL
            for n in filter(None, names_.split(',')):
                a[2] |= flags[n]
            a[4] = a[5] = getattr(termios, speed)
            termios.tcsetattr(fd, termios.TCSANOW, a)
            say('ok')
        elif op == 'amend':
            a = termios.tcgetattr(fd)
            for n in filter(None, arg.split(',')):
                if n.startswith('CS') and n[2:].isdigit():
                    a[2] &= ~termios.CSIZE
                a[2] |= flags[n]
            termios.tcsetattr(fd, termios.TCSANOW, a)
            say('ok')
        elif op == 'rate':
            a = termios.tcgetattr(fd)
            a[4] = a[5] = getattr(termios, arg)
            termios.tcsetattr(fd, termios.TCSANOW, a)
            say('ok')
        elif op == 'set2':
            rate, _, names_ = arg.partition(':')
            fcntl.ioctl(fd, TCSETS2, struct.pack('4IB19B2I', 0, 0, cflag(names_) | BOTHER, 0, 0,
                                                 *[0] * 19, int(rate), int(rate)))
            say('ok')
        elif op == 'setb':
            a = termios.tcgetattr(fd)
            a[0] = a[1] = a[3] = 0
            a[2] = cflag(arg)
            a[4] = a[5] = BOTHER
            termios.tcsetattr(fd, termios.TCSANOW, a)
            say('ok')
        elif op == 'setraw':
            fcntl.ioctl(fd, termios.TCSETS, struct.pack('4IB19B', 0, 0, cflag(arg) | BOTHER, 0, 0,
                                                        *[0] * 19))
            say('ok')
        elif op == 'errno-after-set':
            import ctypes
            libc = ctypes.CDLL(None, use_errno=True)
            t = ctypes.create_string_buffer(struct.pack('4IB19B', 0, 0, cflag(arg) | termios.B9600,
                                                        0, 0, *[0] * 19))
            ctypes.set_errno(errno.EDOM)
            rc = libc.ioctl(fd, termios.TCSETS, t)
            say('%d %s' % (rc, errno.errorcode.get(ctypes.get_errno(), '0')))
        elif op == 'mnull':
            fcntl.ioctl(fd, requests[arg], 0)
            say('ok')
        elif op == 'get':
            a = termios.tcgetattr(fd)
            size = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[a[2] & termios.CSIZE]
            say('cs%d parenb=%d parodd=%d cstopb=%d %s' % (size, bool(a[2] & termios.PARENB),
                bool(a[2] & termios.PARODD), bool(a[2] & termios.CSTOPB), names.get(a[5], a[5])))
        elif op in ('mbis', 'mbic'):
            req = termios.TIOCMBIS if op == 'mbis' else termios.TIOCMBIC
            fcntl.ioctl(fd, req, struct.pack('i', bits(arg)))
            say('ok')
        elif op == 'mget':
            say(str(mget(fd)))
        elif op == 'mget-until-answered':
            import time
            deadline = time.monotonic() + 15
            while True:
                try:
                    say(str(mget(fd)))
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.05)
        elif op == 'miwait':
            fcntl.ioctl(fd, TIOCMIWAIT, bits(arg))
            say('ok %d' % mget(fd))
        elif op == 'miwait-alarm':
            signal.signal(signal.SIGALRM, alarm)
            signal.setitimer(signal.ITIMER_REAL, 0.3)
            fcntl.ioctl(fd, TIOCMIWAIT, bits(arg))
            say('returned')
        elif op == 'write':
            data = b'W' * int(arg)
            while data:
                data = data[os.write(fd, data):]
            say('ok')
        elif op == 'break':
            termios.tcsendbreak(fd, 0)
            say('ok')
        elif op == 'break-on':
            fcntl.ioctl(fd, TIOCSBRK)
            say('ok')
        elif op == 'ready':
            say('ready')
        elif op == 'hold':
            sys.stdin.readline()
    except InterruptedError:
        say('EINTR')
    except OSError as e:
        say(errno.errorcode.get(e.errno, str(e.errno)))
    except termios.error as e:
        say(errno.errorcode.get(e.args[0], str(e.args[0])))
os.close(fd)
)";

} // namespace

QString AttachedPython::launcher() {
  // The path is fixed at compile time by the OSTREL_ATTACH macro, so every test in this build uses
  // the same launcher.
  return QStringLiteral(OSTREL_ATTACH);
}

std::unique_ptr<QProcess> AttachedPython::start(bool attached, const QString &path,
                                                const QStringList &steps) {
  // The caller owns the process and must hand it to finish (or drop it). start returns right after
  // QProcess::start, so the script may still be launching.
  auto python = std::make_unique<QProcess>();
  // The script's standard error goes straight to the test's own, so a Python traceback shows in
  // the test log. Standard output stays captured for the step lines that finish reads.
  python->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // With -c, sys.argv[0] is "-c", so the path becomes argv[1] and the steps argv[2:]. For example,
  // steps {"set:B9600:CS8", "get"} give sys.argv = ['-c', path, 'set:B9600:CS8', 'get'].
  QStringList args = {"-c", kScript, path};
  args += steps;
  // Attached, the launcher is given "python3" followed by the same arguments as its command line,
  // for example launcher python3 -c <script> <path> get.
  if (attached)
    python->start(launcher(), QStringList{"python3"} + args);
  else
    python->start("python3", args);
  return python;
}

std::optional<QStringList> AttachedPython::finish(QProcess &python, int timeoutMs) {
  // The event loop runs meanwhile: a monitor on this thread answers the library.
  if (!waitFor([&] { return python.state() == QProcess::NotRunning; }, timeoutMs)) {
    // On timeout the process is killed and reaped before returning, so the caller's QProcess does
    // not stay running. Any lines it printed are discarded.
    python.kill();
    python.waitForFinished();
    return std::nullopt;
  }
  // A crash or nonzero exit drops all output, even lines from steps that had already succeeded.
  if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    return std::nullopt;
  // Output is read only once the process has ended, all at once. SkipEmptyParts drops the empty
  // piece after the final newline, so "ok\ncs8 parenb=0 parodd=0 cstopb=0 B9600\n" becomes two
  // entries.
  return QString::fromLocal8Bit(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

std::optional<QStringList> AttachedPython::run(bool attached, const QString &path,
                                               const QStringList &steps, int timeoutMs) {
  // The unique_ptr keeps the process alive through finish and deletes it once finish has reaped or
  // killed it.
  const std::unique_ptr<QProcess> python = start(attached, path, steps);
  return finish(*python, timeoutMs);
}
