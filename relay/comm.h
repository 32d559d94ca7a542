#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSerialPort;
class VirtualPort;

// The serial port component. One class serves three roles: the device side
// (a host serial port through Qt Serial Port, or a tty named by path), the
// virtual side (a pseudo-terminal published as a COMn link in the
// configuration directory) and a spare object that only answers which host
// ports exist.
class Comm : public QObject {
  Q_OBJECT
public:
  enum class Role { Device, Virtual, Spare };

  explicit Comm(Role role, QObject *parent = nullptr);
  ~Comm() override;

  Role role() const { return m_role; }

  void setCommPort(int number) { m_commPort = number; }
  int CommPort() const { return m_commPort; }
  // A device path ("/dev/serial/by-id/...") used in place of CommPort when set.
  void setPortPath(const QString &path) { m_portPath = path; }
  QString portPath() const { return m_portPath; }
  void setSettings(const QString &settings) { m_settings = settings; }
  QString Settings() const { return m_settings; }
  void setOpenFlags(qint16 flags) { m_openFlags = flags; }
  // Where the virtual side publishes its COMn link.
  void setLinkDirectory(const QString &directory) { m_linkDirectory = directory; }

  // Opening answers whether it worked; closing a closed port is harmless.
  bool setPortOpen(bool open);
  bool PortOpen() const;

  qint64 InBufferCount() const;
  QByteArray Input();
  void Output(const QByteArray &data);
  // Takes in what the driver holds but has not handed over yet, without waiting.
  void collectPending();
  // Drops everything received, also what the driver holds but has not handed over yet.
  void discardInput();

  bool setRTSEnable(bool level);
  bool setDTREnable(bool level);

  bool PortExists(int number) const;

  // The device node in use (device side) or the slave node (virtual side).
  QString deviceInUse() const;
  QString linkPath() const;
  qint64 pendingOutput() const;

signals:
  void OnOpenClose(bool Opened);
  void OnBaudRateChange(int BaudRate);
  void OnLineSettingsChange(int StopBits, int Parity, int DataBits);
  // Something arrived: lets the relay run its polls only while there is work.
  void dataWaiting();

private:
  bool openDevice(const QString &device);
  bool openVirtual();
  QString resolveDevice() const;

  Role m_role;
  int m_commPort = 0;
  QString m_portPath;
  QString m_settings;
  qint16 m_openFlags = 0;
  QString m_linkDirectory;
  QSerialPort *m_serial = nullptr;
  VirtualPort *m_virtual = nullptr;
  QString m_device;
};
