#include "comm.h"

#include "linesettings.h"
#include "portnames.h"
#include "virtualport.h"

#include <QSerialPort>

#include <sys/ioctl.h>

namespace {

QSerialPort::Parity toQt(LineSettings::Parity p) {
  switch (p) {
  case LineSettings::Parity::Odd:
    return QSerialPort::OddParity;
  case LineSettings::Parity::Even:
    return QSerialPort::EvenParity;
  case LineSettings::Parity::Mark:
    return QSerialPort::MarkParity;
  case LineSettings::Parity::Space:
    return QSerialPort::SpaceParity;
  case LineSettings::Parity::None:
    break;
  }
  return QSerialPort::NoParity;
}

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

bool applySettings(QSerialPort &port, const LineSettings &s) {
  return port.setBaudRate(s.baudRate) &&
         port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) &&
         port.setParity(toQt(s.parity)) && port.setStopBits(toQt(s.stopBits)) &&
         port.setFlowControl(QSerialPort::NoFlowControl);
}

} // namespace

Comm::Comm(Role role, QObject *parent) : QObject(parent), m_role(role) {
  if (role == Role::Device) {
    m_serial = new QSerialPort(this);
    connect(m_serial, &QSerialPort::readyRead, this, &Comm::dataWaiting);
  } else if (role == Role::Virtual) {
    m_virtual = new VirtualPort(this);
    connect(m_virtual, &VirtualPort::readyRead, this, &Comm::dataWaiting);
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
    if (m_serial && m_serial->isOpen())
      m_serial->close();
    if (m_virtual)
      m_virtual->close();
    m_device.clear();
    return true;
  }
  if (PortOpen())
    return true;
  if (m_role == Role::Device)
    return openDevice(resolveDevice());
  if (m_role == Role::Virtual)
    return openVirtual();
  return false;
}

bool Comm::openDevice(const QString &device) {
  const auto settings = LineSettings::parse(m_settings);
  if (!settings || device.isEmpty() || !PortNames::isAllowedDevice(device))
    return false;
  m_serial->setPortName(device);
  if (!m_serial->open(QIODevice::ReadWrite))
    return false;
  if (!applySettings(*m_serial, *settings)) {
    m_serial->close();
    return false;
  }
  m_device = device;
  return true;
}

bool Comm::openVirtual() {
  const auto settings = LineSettings::parse(m_settings);
  if (!settings || m_commPort < 1 || m_linkDirectory.isEmpty())
    return false;
  if (!m_virtual->open(m_linkDirectory + "COM" + QString::number(m_commPort), *settings))
    return false;
  m_device = m_virtual->slavePath();
  return true;
}

bool Comm::PortOpen() const {
  if (m_serial)
    return m_serial->isOpen();
  if (m_virtual)
    return m_virtual->isOpen();
  return false;
}

qint64 Comm::InBufferCount() const {
  if (m_serial)
    return m_serial->isOpen() ? m_serial->bytesAvailable() : 0;
  if (m_virtual)
    return m_virtual->bytesWaiting();
  return 0;
}

QByteArray Comm::Input() {
  if (m_serial)
    return m_serial->isOpen() ? m_serial->readAll() : QByteArray();
  if (m_virtual)
    return m_virtual->readAll();
  return {};
}

void Comm::collectPending() {
  int waiting = 0;
  // Asked only when the driver holds something: waiting on nothing would
  // leave a time-out error on the port.
  if (m_serial && m_serial->isOpen() && ::ioctl(int(m_serial->handle()), FIONREAD, &waiting) == 0 &&
      waiting > 0)
    m_serial->waitForReadyRead(0);
}

void Comm::discardInput() {
  Input();
  if (m_serial && m_serial->isOpen())
    m_serial->clear(QSerialPort::Input);
}

void Comm::Output(const QByteArray &data) {
  if (m_serial && m_serial->isOpen())
    m_serial->write(data);
  else if (m_virtual)
    m_virtual->write(data);
}

bool Comm::setRTSEnable(bool level) {
  return m_serial && m_serial->isOpen() && m_serial->setRequestToSend(level);
}

bool Comm::setDTREnable(bool level) {
  return m_serial && m_serial->isOpen() && m_serial->setDataTerminalReady(level);
}

bool Comm::PortExists(int number) const {
  return PortNames::portExists(number);
}

QString Comm::deviceInUse() const {
  return m_device;
}

QString Comm::linkPath() const {
  return m_virtual ? m_virtual->linkPath() : QString();
}

qint64 Comm::pendingOutput() const {
  if (m_serial)
    return m_serial->bytesToWrite();
  return m_virtual ? m_virtual->pendingWrite() : 0;
}
