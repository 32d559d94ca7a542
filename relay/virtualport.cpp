#include "virtualport.h"

#include "linediscipline.h"
#include "lineframe.h"
#include "linklock.h"
#include "linkregistry.h"
#include "relaylog.h"
#include "ttyspeed.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kNotOurs = QStringLiteral(": exists and is not the monitor's own link");

constexpr int kTermiosCheckMs = 250;
constexpr int kStopOne = 0;
constexpr int kStopTwo = 2;
constexpr int kParityNone = 0;
constexpr int kParityOdd = 1;
constexpr int kParityMark = 3;
constexpr int kParitySpace = 4;
constexpr int kUnknown = -1;

QString errnoText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

QString readLinkTarget(const QByteArray &path) {
  char buf[4096];
  const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
  return n < 0 ? QString() : QString::fromLocal8Bit(buf, n);
}

// The kernel clears PARENB on a pseudo-terminal but keeps PARODD and CMSPAR,
// so odd, mark and space can be told; neither flag is none or even, and an
// application that clears both has most likely chosen none.
int visibleParity(tcflag_t cflag) {
  const bool odd = cflag & PARODD;
  if (cflag & CMSPAR)
    return odd ? kParityMark : kParitySpace;
  return odd ? kParityOdd : kParityNone;
}

bool setRaw(int fd, const LineSettings &settings) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0)
    return false;
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD | CS8;
  tio.c_cflag &= ~(CSTOPB | PARENB | PARODD | CMSPAR);
  if (settings.stopBits == LineSettings::StopBits::Two)
    tio.c_cflag |= CSTOPB;
  tio.c_cflag |= LineFrame::parityFlags(settings.parity);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetspeed(&tio, B9600);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0)
    return false;
  return TtySpeed::write(fd, settings.baudRate);
}

} // namespace

VirtualPort::VirtualPort(QObject *parent)
    : QObject(parent), m_out(new OutputQueue(this)), m_published(new LinkRegistry) {
  connect(m_out, &OutputQueue::progressed, this, &VirtualPort::writeProgressed);
  connect(m_out, &OutputQueue::failed, this, [this](const QString &reason) {
    qCWarning(relayLog) << "virtual side: write failed:" << reason << "- dropped" << m_out->clear()
                        << "bytes";
  });
  m_termiosTimer = new QTimer(this);
  m_termiosTimer->setInterval(kTermiosCheckMs);
  connect(m_termiosTimer, &QTimer::timeout, this, &VirtualPort::checkTermios);
}

VirtualPort::~VirtualPort() {
  close();
}

bool VirtualPort::open(const QString &linkPath, const LineSettings &settings) {
  close();
  m_error.clear();
  if (!createPty(settings) || !publishLink(linkPath)) {
    const QString reason = m_error;
    close();
    m_error = reason;
    return false;
  }
  m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
  connect(m_readNotifier, &QSocketNotifier::activated, this, &VirtualPort::onReadable);
  m_out->attach(m_master);
  m_inotifyNotifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
  connect(m_inotifyNotifier, &QSocketNotifier::activated, this, &VirtualPort::onInotify);
  return true;
}

bool VirtualPort::fail(const QString &reason) {
  m_error = reason;
  return false;
}

bool VirtualPort::createPty(const LineSettings &settings) {
  m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
    return fail("no pseudo-terminal: " + errnoText());
  char name[256];
  if (::ptsname_r(m_master, name, sizeof name) != 0)
    return fail("no pseudo-terminal: " + errnoText());
  m_slavePath = QString::fromLocal8Bit(name);
  do {
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (m_slave < 0 && errno == EINTR);
  // The slave is made raw before anyone else can know its name.
  if (m_slave < 0 || !setRaw(m_slave, settings))
    return fail("cannot set up the pseudo-terminal: " + errnoText());
  // Changes count from what the kernel kept of our settings.
  termios tio{};
  if (::tcgetattr(m_slave, &tio) != 0)
    return fail("cannot set up the pseudo-terminal: " + errnoText());
  m_lastBaud = TtySpeed::read(m_slave);
  m_lastStopCode = (tio.c_cflag & CSTOPB) ? kStopTwo : kStopOne;
  m_lastParityCode = visibleParity(tio.c_cflag);
  // The watch starts after our own open, so only the application's opens count.
  m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_inotify < 0 || ::inotify_add_watch(m_inotify, name, IN_OPEN | IN_CLOSE) < 0)
    return fail("cannot watch the pseudo-terminal: " + errnoText());
  return true;
}

bool VirtualPort::claimLinkPlace(const QString &linkPath, std::shared_ptr<LinkLock> &lock) {
  const QByteArray link = QFile::encodeName(linkPath);
  const LinkRegistry::Entry known = m_published->find(linkPath);
  struct stat st {};
  if (::lstat(link.constData(), &st) != 0) {
    if (errno != ENOENT)
      return fail(linkPath + ": " + errnoText());
    lock = known.lock ? known.lock : std::make_shared<LinkLock>(linkPath);
    return known.lock || lock->acquire(true) || fail(lock->error());
  }
  if (!S_ISLNK(st.st_mode))
    return fail(linkPath + kNotOurs);
  const QString target = readLinkTarget(link);
  if (known.lock) {
    lock = known.lock;
    return known.target == target || fail(linkPath + kNotOurs);
  }
  // Another run's link: ours only when its lock is free (its holder is dead)
  // and records this very target, or when its pseudo-terminal is gone.
  lock = std::make_shared<LinkLock>(linkPath);
  const bool stale = target.startsWith("/dev/pts/") && !QFile::exists(target);
  if (!lock->acquire(stale))
    return fail(linkPath + kNotOurs);
  return stale || lock->recorded() == target || fail(linkPath + kNotOurs);
}

bool VirtualPort::publishLink(const QString &linkPath) {
  std::shared_ptr<LinkLock> lock;
  if (!claimLinkPlace(linkPath, lock))
    return false;
  if (!lock->record(m_slavePath))
    return fail(lock->error());
  // A new link under a temporary name, renamed over the old one, so the
  // application never finds the name missing or half made.
  const QByteArray link = QFile::encodeName(linkPath);
  const QByteArray temp = link + ".new-" + QByteArray::number(::getpid());
  ::unlink(temp.constData());
  if (::symlink(QFile::encodeName(m_slavePath).constData(), temp.constData()) != 0)
    return fail(linkPath + ": " + errnoText());
  if (::rename(temp.constData(), link.constData()) != 0) {
    const QString reason = errnoText();
    ::unlink(temp.constData());
    return fail(linkPath + ": " + reason);
  }
  m_linkPath = linkPath;
  m_published->publish(linkPath, m_slavePath, lock);
  return true;
}

void VirtualPort::removeLink() {
  if (m_linkPath.isEmpty())
    return;
  const QByteArray link = QFile::encodeName(m_linkPath);
  // Only our own link goes: someone may have put something else there since.
  if (readLinkTarget(link) == m_slavePath)
    ::unlink(link.constData());
  // The lock goes after the link, so no link is ever left without it.
  m_published->withdraw(m_linkPath, m_slavePath);
  m_linkPath.clear();
}

void VirtualPort::close() {
  removeLink();
  m_termiosTimer->stop();
  m_out->detach();
  dropPending("the virtual side closed");
  delete m_readNotifier;
  delete m_inotifyNotifier;
  m_readNotifier = m_inotifyNotifier = nullptr;
  for (int *fd : {&m_inotify, &m_slave, &m_master}) {
    if (*fd >= 0)
      ::close(*fd);
    *fd = -1;
  }
  m_slavePath.clear();
  m_input.clear();
  m_handed = 0;
  m_appOpens = 0;
}

qint64 VirtualPort::bytesWaiting() const {
  int count = 0;
  if (m_master < 0 || ::ioctl(m_master, FIONREAD, &count) != 0)
    count = 0;
  return bytesTaken() + count;
}

// One read of what the kernel holds, into the input; true when more may
// wait behind it. A read of a pseudo-terminal's master also moves on what the
// kernel has not passed to it yet, which a count would not show, so the
// kernel is read rather than asked. A read that leaves the line discipline's
// buffer short of full has emptied it, and whatever the application writes
// next brings a notification of its own: a slow line costs one read per
// chunk, not a second one that finds nothing.
bool VirtualPort::readPiece() {
  constexpr qsizetype kPiece = 16 * 1024;
  for (;;) {
    const qsizetype at = m_input.size();
    const qsizetype room = qMin(kPiece, kInputLimit - at);
    if (m_master < 0 || room <= 0)
      return false;
    // Room for a whole look at once: a look that grows is never moved.
    m_input.reserve(kInputLimit);
    m_input.resize(at + room);
    const ssize_t n = ::read(m_master, m_input.data() + at, size_t(room));
    const int error = errno;
    m_input.resize(at + qMax<ssize_t>(n, 0));
    if (n < 0 && error == EINTR)
      continue;
    if (n <= 0)
      return false;
    return n >= kLineDisciplineFull;
  }
}

void VirtualPort::drainKernel() {
  while (readPiece()) {
  }
}

// There is room again: the application's next bytes may come in.
void VirtualPort::roomAgain() {
  if (m_readNotifier && m_input.size() < kInputLimit)
    m_readNotifier->setEnabled(true);
}

QByteArray VirtualPort::readAll() {
  if (!std::exchange(m_drained, false))
    drainKernel();
  m_handed = 0;
  QByteArray data;
  data.swap(m_input);
  roomAgain();
  return data;
}

QByteArrayView VirtualPort::fresh() {
  // Straight after a notification the kernel has just been read to the end.
  if (!std::exchange(m_drained, false))
    drainKernel();
  return QByteArrayView(m_input).sliced(m_handed);
}

void VirtualPort::dropFresh() {
  m_input.resize(m_handed);
  roomAgain();
}

// A chunk that fills most of the buffer takes the buffer with it; a small one
// is copied out, so that it does not hold the whole room while it travels on
// to the windows, and the room is kept for the next look.
QByteArray VirtualPort::takeHanded() {
  const qsizetype handed = std::exchange(m_handed, 0);
  if (handed == 0)
    return {};
  QByteArray chunk;
  if (handed == m_input.size() && handed * 2 >= m_input.capacity()) {
    chunk.swap(m_input);
  } else {
    chunk = QByteArray(m_input.constData(), handed);
    m_input.remove(0, handed);
  }
  roomAgain();
  return chunk;
}

qint64 VirtualPort::pendingWrite() const {
  return m_out->size();
}

void VirtualPort::write(QByteArrayView data) {
  if (m_master < 0 || data.isEmpty())
    return;
  // An open that has happened but not been read yet still counts.
  if (m_appOpens == 0)
    onInotify();
  if (m_master < 0)
    return;
  m_out->append(data);
  if (m_appOpens == 0)
    dropPending("no application holds the virtual port");
}

void VirtualPort::dropPending(const char *why) {
  const qint64 dropped = m_out->clear();
  if (dropped > 0)
    qCDebug(relayLog) << "virtual side:" << why << "- dropped" << dropped << "bytes";
}

void VirtualPort::onReadable() {
  // Settings the application made before writing must reach the device side
  // before its bytes do.
  onInotify();
  checkTermios();
  // Each read is offered as it comes, so the device gets the first bytes
  // while the application's next ones are still on their way, as between
  // two ports joined by a cable; lookDone tells when the kernel is empty.
  m_looking = true;
  for (bool more = true; more && m_master >= 0;) {
    const qsizetype before = m_input.size();
    more = readPiece();
    if (m_input.size() == before)
      break;
    m_drained = true;
    emit readyRead();
    m_drained = false;
  }
  m_looking = false;
  if (m_input.size() >= kInputLimit && m_readNotifier)
    m_readNotifier->setEnabled(false);
  emit lookDone();
}

void VirtualPort::onInotify() {
  if (m_inotify < 0)
    return;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(m_inotify, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    for (ssize_t off = 0; off < n;) {
      const auto *ev = reinterpret_cast<const inotify_event *>(buf + off);
      off += ssize_t(sizeof(inotify_event) + ev->len);
      const bool wasOpen = m_appOpens > 0;
      if (ev->mask & IN_OPEN)
        ++m_appOpens;
      else if ((ev->mask & IN_CLOSE) && m_appOpens > 0)
        --m_appOpens;
      if (wasOpen != (m_appOpens > 0)) {
        checkTermios();
        if (m_appOpens > 0) {
          m_termiosTimer->start();
        } else {
          m_termiosTimer->stop();
          dropPending("the application closed the virtual port");
        }
        emit openClose(m_appOpens > 0);
      }
      if (m_master < 0)
        return; // a handler closed the port
    }
  }
}

void VirtualPort::checkTermios() {
  if (m_slave < 0)
    return;
  // Looked at before every read of the application's bytes: one call.
  int baud = 0;
  unsigned cflag = 0;
  if (!TtySpeed::readWithFlags(m_slave, baud, cflag))
    return;
  const int stopCode = (cflag & CSTOPB) ? kStopTwo : kStopOne;
  const int parityCode = visibleParity(cflag);
  // B0 asks for the lines to be dropped (a program quitting sets it): it is
  // no rate, and the rate set before still stands.
  if (baud != m_lastBaud && baud != 0) {
    m_lastBaud = baud;
    emit baudRateChanged(baud);
  }
  // Only what changed is reported, so a setting the user chose in a box that
  // the application did not touch stays as the user chose it.
  if (stopCode != m_lastStopCode || parityCode != m_lastParityCode) {
    const int stopReport = stopCode != m_lastStopCode ? stopCode : kUnknown;
    const int parityReport = parityCode != m_lastParityCode ? parityCode : kUnknown;
    m_lastStopCode = stopCode;
    m_lastParityCode = parityCode;
    emit lineSettingsChanged(stopReport, parityReport, kUnknown);
  }
}
