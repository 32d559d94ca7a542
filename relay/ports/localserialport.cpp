#include "localserialport.h"

#include "hangupwatch.h"
#include "linediscipline.h"
#include "lineframe.h"
#include "outputqueue.h"
#include "portnames.h"
#include "relaylog.h"

#include <QFile>
#include <QSerialPort>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QSerialPort::StopBits toQt(LineSettings::StopBits s) {
  switch (s) {
  case LineSettings::StopBits::OneAndHalf:
    return QSerialPort::OneAndHalfStop;
  case LineSettings::StopBits::Two:
    return QSerialPort::TwoStop;
  case LineSettings::StopBits::One:
    break;
  }
  return QSerialPort::OneStop;
}

QString errnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// The system's words for why `device` cannot be opened, with a hint where
// the usual cure is known; empty when the system sees no obstacle.
QString accessProblem(const QString &device) {
  // As the open will be judged: by the effective user and its powers.
  if (::faccessat(AT_FDCWD, QFile::encodeName(device).constData(), R_OK | W_OK, AT_EACCESS) == 0)
    return {};
  const int error = errno;
  QString reason = device + ": " + errnoText(error);
  if (error == EACCES)
    reason += " (serial devices usually need the user in the dialout group)";
  return reason;
}

// The rate and the stop bits through Qt Serial Port; the character frame,
// which it gets wrong, directly.
bool applySettings(QSerialPort &port, const LineSettings &s, QString *why) {
  const bool ok = port.setBaudRate(s.baudRate) && port.setStopBits(toQt(s.stopBits)) &&
                  port.setFlowControl(QSerialPort::NoFlowControl);
  if (!ok) {
    *why = port.errorString();
    return false;
  }
  return LineFrame::apply(int(port.handle()), s, why);
}

// Whether the device at `fd` has hung up; poll() says so whatever else it reports.
bool hungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & POLLHUP);
}

} // namespace

LocalSerialPort::LocalSerialPort(QObject *parent)
    : DevicePort(parent), m_serial(new QSerialPort(this)), m_out(new OutputQueue(this)),
      m_hangUp(new HangUpWatch(this)) {
  connect(m_out, &OutputQueue::progressed, this, &DevicePort::writeProgressed);
  // A write that fails for good is the device going away; what waits is
  // kept for its return, which close() hands back.
  connect(m_out, &OutputQueue::failed, this, [this](const QString &reason) {
    qCWarning(relayLog) << "device side: write to" << m_device << "failed:" << reason << "- keeping"
                        << m_out->size() << "bytes";
    reportLost("the device went away: " + reason);
  });
  connect(m_hangUp, &HangUpWatch::hungUp, this,
          [this] { reportLost("the device went away (hang-up)"); });
}

LocalSerialPort::~LocalSerialPort() {
  close();
}

int LocalSerialPort::fd() const {
  return int(m_serial->handle());
}

bool LocalSerialPort::open(const PortAddress &address, const LineSettings &settings) {
  close();
  m_lossTold = false;
  if (!openNode(address.path, settings))
    return false;
  m_out->attach(fd());
  startReading();
  QString why;
  if (!m_hangUp->watch(fd(), &why))
    qCWarning(relayLog).noquote() << "device side: a hang-up cannot be watched:" << why;
  setState(State::Open);
  return true;
}

bool LocalSerialPort::openNode(const QString &device, const LineSettings &settings) {
  if (device.isEmpty())
    return fail("no such port");
  struct stat st {};
  if (::stat(QFile::encodeName(device).constData(), &st) != 0)
    return fail(device + ": " + errnoText(errno));
  if (!PortNames::isAllowedDevice(device))
    return fail(device + ": not a serial device");
  // Asked first: Qt Serial Port words a refused device as a lock problem.
  if (const QString problem = accessProblem(device); !problem.isEmpty())
    return fail(problem);
  m_serial->setPortName(device);
  m_inOpenClose = true;
  const bool opened = m_serial->open(QIODevice::ReadWrite);
  QString refusal;
  const bool applied = opened && applySettings(*m_serial, settings, &refusal);
  if (opened && !applied)
    m_serial->close();
  m_inOpenClose = false;
  if (opened && !applied)
    return fail("settings refused: " + refusal);
  if (!opened)
    return fail(device + ": " + openFailure());
  m_device = device;
  return true;
}

// Qt Serial Port refuses a device whose lock another program holds with a
// permission error, although the device itself may be opened: it is busy.
QString LocalSerialPort::openFailure() const {
  if (m_serial->error() == QSerialPort::PermissionError &&
      m_serial->errorString().contains("lock", Qt::CaseInsensitive))
    return errnoText(EBUSY) + " (another program holds its lock)";
  return m_serial->errorString();
}

QByteArray LocalSerialPort::close() {
  m_out->detach();
  m_hangUp->stop();
  delete m_reader;
  m_reader = nullptr;
  m_in.clear();
  m_inOpenClose = true;
  if (m_serial->isOpen())
    m_serial->close();
  m_inOpenClose = false;
  m_device.clear();
  if (isOpen() || state() == State::Lost)
    setState(State::Closed);
  return m_out->take();
}

// A node that stays (busy, hung up by its driver) gives inotify nothing to
// tell, so it is tried again; a node that is gone is waited for.
bool LocalSerialPort::worthRetrying(const PortAddress &address) const {
  return PortNames::isAllowedDevice(address.path);
}

// Reported once, and later, so that whoever closes the port does not do so
// inside Qt Serial Port's own notification.
void LocalSerialPort::reportLost(const QString &reason) {
  if (m_lossTold || !m_serial->isOpen())
    return;
  m_lossTold = true;
  QMetaObject::invokeMethod(
      this,
      [this, reason] {
        if (m_lossTold && m_serial->isOpen()) {
          setState(State::Lost, reason);
          emit lost(reason);
        }
      },
      Qt::QueuedConnection);
}

// The port is read here, straight from the descriptor into the buffer that
// is handed on, rather than through Qt Serial Port's own read-ahead, which
// copies every byte once more and wakes the relay for its own bookkeeping.
// Qt Serial Port still opens the device, sets it up and drives its lines;
// its reader is kept silent.
void LocalSerialPort::startReading() {
  const auto notifiers = m_serial->findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
  for (QSocketNotifier *n : notifiers) {
    if (n->type() == QSocketNotifier::Read)
      n->setEnabled(false);
  }
  m_reader = new QSocketNotifier(fd(), QSocketNotifier::Read, this);
  connect(m_reader, &QSocketNotifier::activated, this, &LocalSerialPort::onReadable);
  applyReading();
}

// Each read is handed on as it comes. A read that filled the line
// discipline's buffer is followed by another at once, as the kernel moves on
// what waits behind it, without a turn of the event loop and its poll; a
// shorter read emptied the buffer, and what comes next brings a notification.
// One turn takes at most a read-ahead, so that a device that never pauses
// leaves the event loop its turns for the other side.
void LocalSerialPort::onReadable() {
  for (qsizetype taken = 0; taken < kReadAhead;) {
    const qsizetype before = m_in.size();
    const ssize_t got = readKernel(false);
    applyReading();
    if (m_in.size() == before)
      return;
    taken += m_in.size() - before;
    emit readyRead();
    // The relay may have closed the port, paused it or left its bytes unread.
    if (got < kLineDisciplineFull || !m_reader || !m_reader->isEnabled())
      return;
  }
}

// Takes in what the kernel holds, up to the read-ahead: one read, or until
// the kernel has nothing more. A read that finds nothing is no loss: another
// process reading the same device (a modem prober, a forgotten cat) took the
// bytes the notification promised. With the port's VMIN and VTIME at 0, as
// Qt Serial Port sets them, such a read returns 0 rather than EAGAIN, the
// same as the end of a hung-up device: only the descriptor's own hang-up
// tells the two apart. A read that fails otherwise, or finds the end of a
// device that hung up, means the device went away. Returns what the last
// read took.
ssize_t LocalSerialPort::readKernel(bool untilEmpty) {
  while (m_reader && m_in.size() < kReadAhead) {
    const qsizetype at = m_in.size();
    m_in.resize(kReadAhead);
    const ssize_t n = ::read(fd(), m_in.data() + at, size_t(kReadAhead - at));
    const int error = errno;
    m_in.resize(at + qMax<ssize_t>(n, 0));
    if (n < 0 && error == EINTR)
      continue;
    if (n > 0 && untilEmpty)
      continue;
    if ((n == 0 && hungUp(fd())) || (n < 0 && error != EAGAIN)) {
      // Not read again: a descriptor that hung up stays readable for ever.
      m_reader->setEnabled(false);
      reportLost(n == 0 ? "the device went away (hang-up)"
                        : "the device went away: " + errnoText(error));
    }
    return n;
  }
  return 0;
}

void LocalSerialPort::setReading(bool on) {
  m_reading = on;
  applyReading();
}

// A port that is not read, or whose read-ahead is full, leaves what comes
// in the kernel, which holds the device back.
void LocalSerialPort::applyReading() {
  const bool on = m_reading && !m_lossTold && m_in.size() < kReadAhead;
  if (m_reader && m_reader->isEnabled() != on)
    m_reader->setEnabled(on);
}

qint64 LocalSerialPort::bytesWaiting() const {
  if (!m_serial->isOpen())
    return 0;
  // A port not read leaves what came in the kernel, where it waits all the same.
  int unread = 0;
  if (m_reading || ::ioctl(fd(), FIONREAD, &unread) != 0)
    unread = 0;
  return m_in.size() + unread;
}

qint64 LocalSerialPort::bytesTaken() const {
  return m_in.size();
}

// A small chunk is copied out, so that it does not hold a whole read-ahead's
// memory while it travels on to the windows; the buffer is kept for the next read.
QByteArray LocalSerialPort::readAll() {
  QByteArray data;
  if (m_in.size() * 2 >= kReadAhead) {
    data = std::exchange(m_in, QByteArray());
  } else {
    data = QByteArray(m_in.constData(), m_in.size());
    m_in.resize(0);
  }
  applyReading();
  return data;
}

// Copied once, into the caller's buffer; the read-ahead keeps its room.
void LocalSerialPort::readInto(QByteArray &buffer) {
  buffer.append(m_in);
  m_in.resize(0);
  applyReading();
}

void LocalSerialPort::collectPending() {
  int waiting = 0;
  // A port not read leaves it where it is.
  if (m_reading && m_serial->isOpen() && ::ioctl(fd(), FIONREAD, &waiting) == 0 && waiting > 0)
    readKernel(true);
}

void LocalSerialPort::discardInput() {
  m_in.clear();
  if (m_serial->isOpen())
    m_serial->clear(QSerialPort::Input);
  applyReading();
}

void LocalSerialPort::write(QByteArrayView data) {
  m_out->append(data);
}

qint64 LocalSerialPort::pendingWrite() const {
  return m_out->size();
}

qint64 LocalSerialPort::driverOutput() const {
  int queued = 0;
  if (!m_serial->isOpen() || ::ioctl(fd(), TIOCOUTQ, &queued) != 0)
    return 0;
  return queued;
}

bool LocalSerialPort::setDtr(bool level) {
  return m_serial->isOpen() && m_serial->setDataTerminalReady(level);
}

bool LocalSerialPort::setRts(bool level) {
  return m_serial->isOpen() && m_serial->setRequestToSend(level);
}

bool LocalSerialPort::setBreak(bool on) {
  return m_serial->isOpen() && m_serial->setBreakEnabled(on);
}

int LocalSerialPort::modemLines() const {
  int lines = 0;
  if (!m_serial->isOpen() || ::ioctl(fd(), TIOCMGET, &lines) != 0)
    return -1;
  return lines;
}
