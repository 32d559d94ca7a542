#include "comm.h"

#include "hangupwatch.h"
#include "lineframe.h"
#include "linesettings.h"
#include "outputqueue.h"
#include "portnames.h"
#include "relaylog.h"
#include "remoteaddress.h"
#include "rfc2217port.h"
#include "virtualport.h"

#include <QFile>
#include <QSerialPort>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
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

} // namespace

Comm::Comm(Role role, QObject *parent) : QObject(parent), m_role(role) {
  if (role == Role::Device) {
    m_serial = new QSerialPort(this);
    m_serial->setReadBufferSize(kReadAhead);
    connect(m_serial, &QSerialPort::readyRead, this, &Comm::dataWaiting);
    m_out = new OutputQueue(this);
    connect(m_out, &OutputQueue::progressed, this, &Comm::outputProgressed);
    // A write that fails for good is the device going away; what waits is
    // kept for its return, which the loss report that follows arranges.
    connect(m_out, &OutputQueue::failed, this, [this](const QString &reason) {
      qCWarning(relayLog) << "device side: write to" << m_device << "failed:" << reason
                          << "- keeping" << m_out->size() << "bytes";
      reportLost("the device went away: " + reason);
    });
    connect(m_serial, &QSerialPort::errorOccurred, this, &Comm::onSerialError);
    m_hangUp = new HangUpWatch(this);
    connect(m_hangUp, &HangUpWatch::hungUp, this,
            [this] { reportLost("the device went away (hang-up)"); });
    m_remote = new Rfc2217Port(this);
    connect(m_remote, &Rfc2217Port::readyRead, this, &Comm::dataWaiting);
    connect(m_remote, &Rfc2217Port::writeProgressed, this, &Comm::outputProgressed);
    connect(m_remote, &Rfc2217Port::ready, this, &Comm::deviceReady);
    connect(m_remote, &Rfc2217Port::modemLinesChanged, this, &Comm::setModemLines);
    connect(m_remote, &Rfc2217Port::lost, this, [this](const QString &reason) {
      // What the server sent before is still read; what waits for it is kept.
      keepOutputFor(m_portPath);
      setModemLines(-1);
      emit deviceLost(reason);
    });
  } else {
    m_virtual = new VirtualPort(this);
    connect(m_virtual, &VirtualPort::readyRead, this, &Comm::dataWaiting);
    connect(m_virtual, &VirtualPort::writeProgressed, this, &Comm::outputProgressed);
    connect(m_virtual, &VirtualPort::openClose, this, &Comm::OnOpenClose);
    connect(m_virtual, &VirtualPort::baudRateChanged, this, &Comm::OnBaudRateChange);
    connect(m_virtual, &VirtualPort::lineSettingsChanged, this, &Comm::OnLineSettingsChange);
  }
}

Comm::~Comm() {
  setPortOpen(false);
}

QString Comm::resolveDevice() const {
  if (!m_portPath.isEmpty())
    return m_portPath;
  return PortNames::deviceForNumber(m_commPort);
}

bool Comm::setPortOpen(bool open) {
  if (!open) {
    if (m_out)
      m_out->detach();
    if (m_hangUp)
      m_hangUp->stop();
    m_inOpenClose = true;
    if (m_serial && m_serial->isOpen())
      m_serial->close();
    m_inOpenClose = false;
    if (m_isRemote) {
      m_out->append(m_remote->takeUnsent());
      m_remote->close();
      m_isRemote = false;
      setModemLines(-1);
    }
    if (m_virtual)
      m_virtual->close();
    m_device.clear();
    return true;
  }
  if (PortOpen())
    return true;
  m_error.clear();
  if (m_role == Role::Virtual)
    return openVirtual();
  const QString target = resolveDevice();
  // What waits is meant for one device: another one chosen never gets it.
  if (target != m_queueFor) {
    dropOutput("another device was chosen instead of " + m_queueFor);
    m_queueFor = target;
  }
  m_lost = false;
  if (openDeviceSide(target)) {
    m_waiting = false;
    return true;
  }
  // A device that is away (not plugged in yet, gone, busy, not yet opened
  // to the user) is waited for, and so is what is sent to it meanwhile.
  m_waiting = !target.isEmpty() && LineSettings::parse(m_settings).has_value();
  if (m_waiting)
    qCDebug(relayLog) << "device side: waiting for" << target << "- keeping" << m_out->size()
                      << "bytes";
  else
    dropOutput("the device side did not open");
  return false;
}

bool Comm::openDeviceSide(const QString &target) {
  if (RemoteAddress::isRemote(m_portPath))
    return openRemote();
  if (!openDevice(target))
    return false;
  // What waited for the device before the reopen goes out first, in order.
  m_out->attach(int(m_serial->handle()));
  QString why;
  if (!m_hangUp->watch(int(m_serial->handle()), &why))
    qCWarning(relayLog).noquote() << "device side: a hang-up cannot be watched:" << why;
  return true;
}

bool Comm::openRemote() {
  const auto settings = LineSettings::parse(m_settings);
  if (!settings)
    return fail("unsupported line settings \"" + m_settings + "\"");
  const auto address = RemoteAddress::parse(m_portPath);
  if (!address)
    return fail("not a remote address (rfc2217://HOST:PORT)");
  m_isRemote = true;
  m_remote->open(address->host, address->port, *settings);
  // What waited for the device goes to the server first, once it is ready.
  m_remote->write(m_out->take());
  m_device = m_portPath;
  return true;
}

bool Comm::reconfigureInPlace(const QString &portPath, const QString &settings) {
  if (!m_isRemote || !m_remote->isOpen() || portPath != m_portPath)
    return false;
  const auto parsed = LineSettings::parse(settings);
  if (!parsed)
    return false;
  m_settings = settings;
  m_remote->applySettings(*parsed);
  return true;
}

bool Comm::isReady() const {
  if (m_isRemote)
    return m_remote->isReady();
  return PortOpen();
}

void Comm::setModemLines(int lines) {
  if (lines != m_modemLines) {
    m_modemLines = lines;
    emit modemLinesChanged(lines);
  }
}

bool Comm::isRemote() const {
  return m_isRemote;
}

// Reported once, and later, so that whoever closes the port does not do so
// inside Qt Serial Port's own notification.
void Comm::reportLost(const QString &reason) {
  if (m_lost || !PortOpen())
    return;
  keepOutputFor(resolveDevice());
  QMetaObject::invokeMethod(
      this,
      [this, reason] {
        if (m_lost && PortOpen())
          emit deviceLost(reason);
      },
      Qt::QueuedConnection);
}

// A failed read is no loss by itself: another process reading the same
// device (a modem prober, a forgotten cat) takes bytes the notification
// promised, and the read finds nothing (EAGAIN). Any other failure, or a
// descriptor that hung up or no longer answers, means the device went away.
void Comm::onSerialError() {
  if (m_inOpenClose || !m_serial->isOpen() || m_serial->error() != QSerialPort::ResourceError)
    return;
  const QString why = m_serial->errorString();
  // Another failure would repeat at once if reading went on: it is a loss,
  // and the device is opened again from the start.
  if (why == errnoText(EAGAIN) && descriptorHealthy()) {
    qCDebug(relayLog).noquote() << "device side: a read of" << m_device << "failed (" << why
                                << ") - the device still answers, reading on";
    m_serial->clearError();
    // Qt Serial Port stopped reading after the error.
    applyReading();
    return;
  }
  pollfd p{int(m_serial->handle()), 0, 0};
  const bool hungUp = ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
  // The errno behind the text may be stale, so a hang-up is named as such.
  reportLost(hungUp ? "the device went away (hang-up)" : "the device went away: " + why);
}

bool Comm::descriptorHealthy() const {
  const int fd = int(m_serial->handle());
  pollfd p{fd, POLLIN, 0};
  int ready;
  do
    ready = ::poll(&p, 1, 0);
  while (ready < 0 && errno == EINTR);
  if (ready < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
    return false;
  termios tio{};
  return ::tcgetattr(fd, &tio) == 0;
}

void Comm::setReading(bool on) {
  m_reading = on;
  applyReading();
}

// Qt Serial Port offers no way to leave a port unread for a while: its read
// notifier (a child of the port) is switched directly. Qt switches it on
// again only when the port is read, which a side that is not read does not do.
void Comm::applyReading() {
  if (!m_serial || !m_serial->isOpen())
    return;
  const auto notifiers = m_serial->findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
  for (QSocketNotifier *n : notifiers) {
    if (n->type() == QSocketNotifier::Read && n->isEnabled() != m_reading)
      n->setEnabled(m_reading);
  }
}

bool Comm::fail(const QString &reason) {
  m_error = reason;
  return false;
}

bool Comm::openDevice(const QString &device) {
  const auto settings = LineSettings::parse(m_settings);
  if (!settings)
    return fail("unsupported line settings \"" + m_settings + "\"");
  if (device.isEmpty())
    return fail("no such port");
  struct stat st {};
  if (::stat(QFile::encodeName(device).constData(), &st) != 0)
    return fail(device + ": " + errnoText(errno));
  if (!PortNames::isAllowedDevice(device))
    return fail("not a serial device");
  // Asked first: Qt Serial Port words a refused device as a lock problem.
  if (const QString problem = accessProblem(device); !problem.isEmpty())
    return fail(problem);
  m_serial->setPortName(device);
  m_inOpenClose = true;
  const bool opened = m_serial->open(QIODevice::ReadWrite);
  QString refusal;
  const bool applied = opened && applySettings(*m_serial, *settings, &refusal);
  if (opened && !applied) {
    const QString reason = "settings refused: " + refusal;
    m_serial->close();
    m_inOpenClose = false;
    return fail(reason);
  }
  m_inOpenClose = false;
  if (!opened)
    return fail(device + ": " + openFailure());
  m_device = device;
  if (!m_reading)
    applyReading();
  return true;
}

// Qt Serial Port refuses a device whose lock another program holds with a
// permission error, although the device itself may be opened: it is busy.
QString Comm::openFailure() const {
  if (m_serial->error() == QSerialPort::PermissionError &&
      m_serial->errorString().contains("lock", Qt::CaseInsensitive))
    return errnoText(EBUSY) + " (another program holds its lock)";
  return m_serial->errorString();
}

bool Comm::openVirtual() {
  const auto settings = LineSettings::parse(m_settings);
  if (!settings)
    return fail("unsupported line settings \"" + m_settings + "\"");
  if (m_commPort < 1)
    return fail("no port number");
  if (m_linkDirectory.isEmpty())
    return fail("no configuration folder");
  if (!m_virtual->open(m_linkDirectory + "COM" + QString::number(m_commPort), *settings))
    return fail(m_virtual->lastError());
  m_device = m_virtual->slavePath();
  return true;
}

void Comm::keepOutputFor(const QString &target) {
  m_lost = m_waiting = true;
  m_queueFor = target;
}

void Comm::dropOutput(const QString &why) {
  const qint64 dropped = m_out ? m_out->clear() : 0;
  if (dropped > 0)
    qCWarning(relayLog) << "device side:" << why << "- dropped" << dropped << "bytes";
}

bool Comm::PortOpen() const {
  if (m_isRemote)
    return true;
  if (m_serial)
    return m_serial->isOpen();
  if (m_virtual)
    return m_virtual->isOpen();
  return false;
}

qint64 Comm::InBufferCount() const {
  if (m_isRemote)
    return m_remote->bytesWaiting();
  if (m_serial && m_serial->isOpen()) {
    // A side not read leaves what came in the kernel, where it waits all the same.
    int unread = 0;
    if (m_reading || ::ioctl(int(m_serial->handle()), FIONREAD, &unread) != 0)
      unread = 0;
    return m_serial->bytesAvailable() + unread;
  }
  if (m_virtual)
    return m_virtual->bytesWaiting();
  return 0;
}

qint64 Comm::takenInput() const {
  if (m_virtual)
    return m_virtual->bytesTaken();
  if (m_serial && m_serial->isOpen())
    return m_serial->bytesAvailable();
  return InBufferCount();
}

QByteArray Comm::Input() {
  if (m_isRemote)
    return m_remote->readAll();
  if (m_serial) {
    if (!m_serial->isOpen())
      return {};
    const QByteArray data = m_serial->readAll();
    if (!m_reading)
      applyReading(); // reading the port switched Qt Serial Port's reading on again
    return data;
  }
  if (m_virtual)
    return m_virtual->readAll();
  return {};
}

void Comm::collectPending() {
  int waiting = 0;
  // Asked only when the driver holds something: waiting on nothing would
  // leave a time-out error on the port. A side not read leaves it there.
  if (m_reading && m_serial && m_serial->isOpen() &&
      ::ioctl(int(m_serial->handle()), FIONREAD, &waiting) == 0 && waiting > 0)
    m_serial->waitForReadyRead(0);
}

void Comm::discardInput() {
  Input();
  if (m_serial && m_serial->isOpen())
    m_serial->clear(QSerialPort::Input);
  applyReading();
}

void Comm::Output(const QByteArray &data) {
  // Written on the descriptor itself, never through Qt Serial Port's own
  // buffer, which a close would throw away.
  if (m_isRemote)
    m_remote->write(data);
  else if (m_serial && (m_serial->isOpen() || m_waiting))
    m_out->append(data); // while the device is away it waits, bounded by the relay
  else if (m_virtual)
    m_virtual->write(data);
  else if (!data.isEmpty())
    qCDebug(relayLog) << "device side closed - dropped" << data.size() << "bytes";
}

bool Comm::setRTSEnable(bool level) {
  if (m_isRemote) {
    m_remote->setRts(level);
    return true;
  }
  return m_serial && m_serial->isOpen() && m_serial->setRequestToSend(level);
}

bool Comm::setDTREnable(bool level) {
  if (m_isRemote) {
    m_remote->setDtr(level);
    return true;
  }
  return m_serial && m_serial->isOpen() && m_serial->setDataTerminalReady(level);
}

int Comm::modemLines() const {
  // The server tells only the device's lines; DTR and RTS are ours.
  if (m_isRemote)
    return m_modemLines < 0 ? -1 : m_modemLines | m_remote->controlLines();
  int lines = 0;
  if (!m_serial || !m_serial->isOpen() || ::ioctl(int(m_serial->handle()), TIOCMGET, &lines) != 0)
    return -1;
  return lines;
}

bool Comm::setBreak(bool on) {
  if (m_isRemote)
    return m_remote->setBreak(on);
  return m_serial && m_serial->isOpen() && m_serial->setBreakEnabled(on);
}

QString Comm::deviceInUse() const {
  return m_device;
}

QString Comm::linkPath() const {
  return m_virtual ? m_virtual->linkPath() : QString();
}

qint64 Comm::driverOutput() const {
  int queued = 0;
  if (m_isRemote || !m_serial || !m_serial->isOpen() ||
      ::ioctl(int(m_serial->handle()), TIOCOUTQ, &queued) != 0)
    return 0;
  return queued;
}

qint64 Comm::pendingOutput() const {
  if (m_isRemote)
    return m_out->size() + m_remote->pendingWrite();
  if (m_out)
    return m_out->size();
  return m_virtual ? m_virtual->pendingWrite() : 0;
}
