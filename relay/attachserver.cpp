#include "attachserver.h"

#include "devicelines.h"
#include "linesettings.h"
#include "relaylog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kOutputLines = TIOCM_DTR | TIOCM_RTS;
constexpr int kInputLines = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI;
constexpr quint32 kMaxBreakMs = 10000;
constexpr qint64 kMaxDrainMs = 1000;
constexpr int kAcceptPauseMs = 100;
#ifndef CMSPAR
constexpr quint32 kCmspar = 010000000000;
#else
constexpr quint32 kCmspar = CMSPAR;
#endif

QString errnoText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

struct AttachServer::Session {
  enum class Wait { None, Lines, Break };
  quint64 id = 0;
  QElapsedTimer idle; // since it was accepted or last answered
  int fd = -1;
  QSocketNotifier *notifier = nullptr;
  ostrel_attach_request request{};
  size_t have = 0;
  Wait wait = Wait::None;
  quint32 mask = 0;
  int baseline = 0;
};

AttachServer::AttachServer(DeviceLines *lines, QObject *parent)
    : QObject(parent), m_lines(lines), m_idleCheck(new QTimer(this)) {
  m_idleCheck->setInterval(kIdleMs / 5);
  connect(m_idleCheck, &QTimer::timeout, this, &AttachServer::dropIdle);
  connect(m_lines, &DeviceLines::changed, this, &AttachServer::onDeviceLines);
  connect(m_lines, &DeviceLines::opened, this, &AttachServer::onDeviceOpened);
  resetApplication();
}

AttachServer::~AttachServer() {
  stopListening();
}

QString AttachServer::socketFolder(const QByteArray &runtimeDir, uid_t uid, QString *error) {
  const QString folder = runtimeDir.startsWith('/')
                             ? QFile::decodeName(runtimeDir) + OSTREL_ATTACH_RUNTIME_FOLDER
                             : OSTREL_ATTACH_TMP_FOLDER + QString::number(uid);
  const QByteArray native = QFile::encodeName(folder);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    *error = folder + ": " + errnoText();
    return {};
  }
  // Whoever made it first, it must be ours, a folder, and closed to others:
  // otherwise someone else could put a socket there in our name.
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) {
    *error = folder + ": " + errnoText();
    return {};
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
    *error = folder + ": not a private folder of user " + QString::number(uid);
    return {};
  }
  return folder;
}

QString AttachServer::socketPath(const QString &folder, dev_t rdev) {
  return folder + '/' + QString::number(major(rdev)) + ':' + QString::number(minor(rdev));
}

AttachServer::LineCodes AttachServer::codesOf(quint32 cflag) {
  LineCodes codes;
  // A 5-bit UART sends 1.5 stop bits for CSTOPB; the code for two says the same to it.
  codes.stopBits = (cflag & CSTOPB) ? 2 : 0;
  switch (cflag & CSIZE) {
  case CS5:
    codes.dataBits = 5;
    break;
  case CS6:
    codes.dataBits = 6;
    break;
  case CS7:
    codes.dataBits = 7;
    break;
  default:
    codes.dataBits = 8;
  }
  const bool odd = cflag & PARODD;
  if (!(cflag & PARENB))
    codes.parity = 0;
  else if (cflag & kCmspar)
    codes.parity = odd ? 3 : 4;
  else
    codes.parity = odd ? 1 : 2;
  return codes;
}

void AttachServer::setVirtualSlave(const QString &slavePath) {
  stopListening();
  resetApplication();
  if (slavePath.isEmpty())
    return;
  struct stat st {};
  if (::stat(QFile::encodeName(slavePath).constData(), &st) != 0 || !S_ISCHR(st.st_mode)) {
    m_error = slavePath + ": " + errnoText();
    qCWarning(relayLog).noquote() << "attach: cannot serve" << m_error;
    return;
  }
  const QString folder = socketFolder(qgetenv("XDG_RUNTIME_DIR"), ::geteuid(), &m_error);
  if (folder.isEmpty()) {
    qCWarning(relayLog).noquote() << "attach: cannot serve" << m_error;
    return;
  }
  const QString path = socketPath(folder, st.st_rdev);
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (size_t(native.size()) >= sizeof addr.sun_path) {
    m_error = path + ": " + QString::fromLocal8Bit(std::strerror(ENAMETOOLONG));
    qCWarning(relayLog).noquote() << "attach: cannot serve" << m_error;
    return;
  }
  std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
  // A socket left there by a monitor that is gone: the folder is ours alone,
  // and the pseudo-terminal's number is ours while we hold it.
  ::unlink(native.constData());
  m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    m_error = "attach socket " + path + ": " + errnoText();
    qCWarning(relayLog).noquote() << m_error;
    stopListening();
    return;
  }
  m_socketPath = path;
  // Room for every caller of a busy application: a full backlog refuses at once.
  if (::listen(m_listen, SOMAXCONN) != 0) {
    m_error = "attach socket " + path + ": " + errnoText();
    qCWarning(relayLog).noquote() << m_error;
    stopListening();
    return;
  }
  m_listenNotifier = new QSocketNotifier(m_listen, QSocketNotifier::Read, this);
  connect(m_listenNotifier, &QSocketNotifier::activated, this, &AttachServer::onAcceptable);
  m_error.clear();
}

void AttachServer::stopListening() {
  for (quint64 id : m_sessions.keys())
    closeSession(id);
  delete m_listenNotifier;
  m_listenNotifier = nullptr;
  if (m_listen >= 0)
    ::close(m_listen);
  m_listen = -1;
  if (!m_socketPath.isEmpty())
    ::unlink(QFile::encodeName(std::exchange(m_socketPath, QString())).constData());
}

// A new application on the port starts from what a freshly opened real port
// has: DTR and RTS raised, and its first settings mirrored whatever they are.
void AttachServer::resetApplication() {
  m_takenOver = false;
  // The next application reads back what the pseudo-terminal has, not the
  // last one's data bits and parity.
  m_cflagKnown = false;
  m_cflag = 0;
  m_lastBaud = -1;
  m_lastCodes = LineCodes{};
  m_deviceTookThem = false;
  m_appLines = kOutputLines;
  m_linesSet = false;
}

// The next application finds the settings as the last one left them, but
// the lines as a fresh open raises them, and its own pseudo-terminal
// settings are mirrored until it sets some through us.
void AttachServer::applicationOpenClose(bool opened) {
  if (opened)
    return;
  m_takenOver = false;
  m_appLines = kOutputLines;
  m_linesSet = false;
}

void AttachServer::deviceSettings(const LineSettings &settings) {
  LineCodes codes;
  codes.stopBits = settings.stopBits == LineSettings::StopBits::One ? 0 : 2;
  codes.parity = int(settings.parity); // the codes follow the parities' order
  codes.dataBits = settings.dataBits;
  m_deviceCodes = codes;
  if (!m_cflagKnown)
    return;
  if (codes == m_lastCodes) {
    m_deviceTookThem = true;
  } else if (m_deviceTookThem) {
    qCDebug(relayLog) << "attach: the line settings were changed; the application's are let go";
    m_cflagKnown = false;
    m_cflag = 0;
    m_lastCodes = LineCodes{};
    m_deviceTookThem = false;
  }
}

void AttachServer::ptyBaudRateChanged(int baudRate) {
  if (!m_takenOver)
    emit baudRateChanged(baudRate);
}

void AttachServer::ptyLineSettingsChanged(int stopBits, int parity, int dataBits) {
  if (!m_takenOver)
    emit lineSettingsChanged(stopBits, parity, dataBits);
}

void AttachServer::onAcceptable() {
  for (;;) {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      // Out of descriptors: the waiting peer would wake us at once, again
      // and again; it is looked at once more a little later.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        pauseAccepting();
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool known =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred;
    if (!known || !peerAllowed(cred.uid, ::geteuid()) || !makeRoom()) {
      qCDebug(relayLog) << "attach: refused a peer of user" << (known ? int(cred.uid) : -1);
      ::close(fd);
      continue;
    }
    auto session = std::make_shared<Session>();
    session->id = m_nextId++;
    session->fd = fd;
    session->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(session->notifier, &QSocketNotifier::activated, this,
            [this, id = session->id] { onReadable(id); });
    session->idle.start();
    m_sessions.insert(session->id, session);
    m_idleCheck->start();
  }
}

// At the limit, the connection idle the longest goes for the new one; only
// calls that wait on the device (line waits, breaks) keep their place.
bool AttachServer::makeRoom() {
  if (m_sessions.size() < kMaxSessions)
    return true;
  std::shared_ptr<Session> oldest;
  for (const std::shared_ptr<Session> &s : std::as_const(m_sessions)) {
    if (s->wait == Session::Wait::None && (!oldest || s->idle.elapsed() > oldest->idle.elapsed()))
      oldest = s;
  }
  if (!oldest)
    return false;
  qCDebug(relayLog) << "attach: let an idle connection go for a new one";
  closeSession(oldest->id);
  return true;
}

void AttachServer::dropIdle() {
  for (const std::shared_ptr<Session> &s : m_sessions.values()) {
    if (s->wait == Session::Wait::None && s->idle.elapsed() >= kIdleMs)
      closeSession(s->id);
  }
  if (m_sessions.isEmpty())
    m_idleCheck->stop();
}

void AttachServer::pauseAccepting() {
  qCWarning(relayLog).noquote() << "attach: cannot accept:" << errnoText();
  m_listenNotifier->setEnabled(false);
  QTimer::singleShot(kAcceptPauseMs, m_listenNotifier,
                     [notifier = m_listenNotifier] { notifier->setEnabled(true); });
}

void AttachServer::closeSession(quint64 id) {
  const std::shared_ptr<Session> session = m_sessions.take(id);
  if (!session)
    return;
  if (session->wait == Session::Wait::Lines && m_lines)
    m_lines->removeWaiter();
  delete session->notifier;
  ::close(session->fd);
}

void AttachServer::onReadable(quint64 id) {
  const std::shared_ptr<Session> session = m_sessions.value(id);
  if (!session)
    return;
  auto *buf = reinterpret_cast<char *>(&session->request);
  const size_t want = sizeof session->request - session->have;
  ssize_t n;
  do {
    n = ::read(session->fd, buf + session->have, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    return;
  // The peer hung up (a wait interrupted by a signal ends so), or talks out
  // of turn while its call is still running.
  if (n <= 0 || session->wait != Session::Wait::None) {
    closeSession(id);
    return;
  }
  session->have += size_t(n);
  if (session->have < sizeof session->request)
    return;
  session->have = 0;
  if (session->request.magic != OSTREL_ATTACH_MAGIC) {
    closeSession(id);
    return;
  }
  handle(*session);
}

void AttachServer::handle(Session &session) {
  const ostrel_attach_request &r = session.request;
  switch (r.op) {
  case OSTREL_ATTACH_SET_TERMIOS:
    onSetTermios(r.arg[0], r.arg[1]);
    return reply(session, 0);
  case OSTREL_ATTACH_GET_CFLAG:
    return reply(session, 0, m_cflagKnown ? 1 : 0, m_cflag);
  case OSTREL_ATTACH_SET_LINES:
    if (r.arg[0] > OSTREL_ATTACH_LINES_DROP)
      return reply(session, EINVAL);
    onSetLines(r.arg[0], r.arg[1]);
    return reply(session, 0);
  case OSTREL_ATTACH_GET_LINES:
    return reply(session, 0, linesForApplication(m_lines->current()));
  case OSTREL_ATTACH_WAIT_LINES: {
    const int now = m_lines->current();
    session.wait = Session::Wait::Lines;
    session.mask = r.arg[0];
    session.baseline = now < 0 ? 0 : now;
    m_lines->addWaiter();
    return;
  }
  case OSTREL_ATTACH_BREAK:
    return onBreak(session, r.arg[0], r.arg[1]);
  }
  reply(session, EINVAL);
}

void AttachServer::reply(Session &session, int status, quint32 value0, quint32 value1) {
  ostrel_attach_reply answer{};
  answer.magic = OSTREL_ATTACH_MAGIC;
  answer.op = session.request.op;
  answer.status = status;
  answer.value[0] = value0;
  answer.value[1] = value1;
  session.wait = Session::Wait::None;
  session.idle.start();
  ssize_t n;
  do {
    n = ::send(session.fd, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // A reply is far smaller than an empty socket's buffer: anything short of
  // it means the peer is gone or misbehaves.
  if (n != ssize_t(sizeof answer))
    closeSession(session.id);
}

void AttachServer::onSetTermios(quint32 cflag, quint32 baud) {
  m_takenOver = true;
  m_cflagKnown = true;
  m_cflag = cflag;
  // B0 is a hang-up, not a rate: a real port drops DTR and RTS for it.
  if (baud == 0) {
    onSetLines(OSTREL_ATTACH_LINES_DROP, kOutputLines);
  } else if (int(baud) != m_lastBaud && baud <= quint32(INT_MAX)) {
    m_lastBaud = int(baud);
    emit baudRateChanged(m_lastBaud);
  }
  const LineCodes codes = codesOf(cflag);
  // Mirrored onto the device side later, if they differ from what it has.
  m_deviceTookThem = codes == m_deviceCodes;
  if (codes != m_lastCodes) {
    m_lastCodes = codes;
    emit lineSettingsChanged(codes.stopBits, codes.parity, codes.dataBits);
  }
}

void AttachServer::onSetLines(quint32 how, quint32 bits) {
  const int lines = int(bits) & kOutputLines;
  int touched = kOutputLines;
  if (how == OSTREL_ATTACH_LINES_SET) {
    m_appLines = lines;
  } else {
    touched = lines;
    m_appLines = how == OSTREL_ATTACH_LINES_RAISE ? (m_appLines | lines) : (m_appLines & ~lines);
  }
  m_linesSet = true;
  applyLines(touched);
  emit applicationLines(touched, m_appLines & touched);
}

// A device side without lines refuses quietly; the application still sees
// the lines it set, as on a port whose cable leads nowhere.
void AttachServer::applyLines(int touched) {
  for (int line : {TIOCM_DTR, TIOCM_RTS}) {
    if (touched & line)
      m_lines->set(line, m_appLines & line);
  }
}

// The device side is reopened when the application opens the port, maybe
// after it has set its lines already; the open raised them again.
void AttachServer::onDeviceOpened() {
  if (m_linesSet)
    applyLines(kOutputLines);
}

void AttachServer::onBreak(Session &session, quint32 kind, quint32 ms) {
  // A device side that cannot break fails the call, as a port's driver would.
  if (kind == OSTREL_ATTACH_BREAK_ON || kind == OSTREL_ATTACH_BREAK_OFF) {
    const bool on = kind == OSTREL_ATTACH_BREAK_ON;
    const bool done = m_lines->setBreak(on);
    if (done)
      emit applicationBreak(on);
    return reply(session, done ? 0 : EIO);
  }
  if (kind != OSTREL_ATTACH_BREAK_TIMED)
    return reply(session, EINVAL);
  session.wait = Session::Wait::Break;
  QElapsedTimer waited;
  waited.start();
  breakWhenDrained(session.id, qMin(ms, kMaxBreakMs), waited);
}

// As a port's driver does, a timed break waits until what the application
// wrote before it has gone out, so no byte is sent into the break. The wait
// is bounded, well inside what the application's side waits for an answer.
void AttachServer::breakWhenDrained(quint64 id, quint32 ms, QElapsedTimer waited) {
  if (!m_sessions.value(id))
    return;
  if (!m_lines->outputDrained() && waited.elapsed() < kMaxDrainMs) {
    QTimer::singleShot(1, this, [this, id, ms, waited] { breakWhenDrained(id, ms, waited); });
    return;
  }
  if (!m_lines->setBreak(true)) {
    if (const std::shared_ptr<Session> s = m_sessions.value(id))
      reply(*s, EIO);
    return;
  }
  emit applicationBreak(true);
  QTimer::singleShot(int(ms), this, [this, id] {
    m_lines->setBreak(false);
    emit applicationBreak(false);
    if (const std::shared_ptr<Session> s = m_sessions.value(id))
      reply(*s, 0);
  });
}

void AttachServer::onDeviceLines(int lines) {
  const int now = lines < 0 ? 0 : lines;
  for (const std::shared_ptr<Session> &session : m_sessions.values()) {
    if (session->wait != Session::Wait::Lines || !((now ^ session->baseline) & session->mask))
      continue;
    m_lines->removeWaiter();
    reply(*session, 0, linesForApplication(lines));
  }
}

quint32 AttachServer::linesForApplication(int deviceLines) const {
  const int device = deviceLines < 0 ? 0 : (deviceLines & kInputLines);
  return quint32(m_appLines | device);
}
