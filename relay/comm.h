#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class HangUpWatch;
class OutputQueue;
class QSerialPort;
class Rfc2217Port;
class VirtualPort;

// The serial port component, used on the relay thread only. One class serves
// two roles: the device side (a host serial port through Qt Serial Port, or
// a tty named by path) and the virtual side (a pseudo-terminal published as
// a COMn link in the configuration directory).
class Comm : public QObject {
  Q_OBJECT
public:
  enum class Role { Device, Virtual };
  // What Qt Serial Port may read ahead from the device before the kernel
  // holds the device back; the burst rule takes a chunk at this size anyway.
  static constexpr qint64 kReadAhead = 64 * 1024;

  explicit Comm(Role role, QObject *parent = nullptr);
  ~Comm() override;

  Role role() const { return m_role; }

  void setCommPort(int number) { m_commPort = number; }
  int CommPort() const { return m_commPort; }
  // A device path ("/dev/serial/by-id/...") or a remote address
  // ("rfc2217://host:port") used in place of CommPort when set.
  void setPortPath(const QString &path) { m_portPath = path; }
  QString portPath() const { return m_portPath; }
  void setSettings(const QString &settings) { m_settings = settings; }
  QString Settings() const { return m_settings; }
  void setOpenFlags(qint16 flags) { m_openFlags = flags; }
  // Where the virtual side publishes its COMn link.
  void setLinkDirectory(const QString &directory) { m_linkDirectory = directory; }

  // Opening answers whether it worked (lastError() says why not); closing a
  // closed port is harmless.
  bool setPortOpen(bool open);
  bool PortOpen() const;
  QString lastError() const { return m_error; }
  // Open and able to carry bytes. A remote port opens at once but becomes
  // ready only once the server answered (deviceReady), or fails (deviceLost).
  bool isReady() const;
  bool isRemote() const;
  // The remote port stays connected and takes the new line settings in
  // place: answers false when a full reopen is needed instead.
  bool reconfigureInPlace(const QString &portPath, const QString &settings);

  qint64 InBufferCount() const;
  // Of those, what the port has already taken from the kernel: asks it nothing.
  qint64 takenInput() const;
  QByteArray Input();
  // Sends the bytes. On the device side what the port cannot take yet waits
  // in a queue that survives a reopen, so a reopen loses nothing.
  void Output(const QByteArray &data);
  qint64 pendingOutput() const;
  // What the device's driver still has to send, beyond pendingOutput().
  qint64 driverOutput() const;
  // Takes in what the driver holds but has not handed over yet, without waiting.
  void collectPending();
  // Drops everything received, also what the driver holds but has not handed over yet.
  void discardInput();
  // Whether the device is read at all; off, what it sends waits in the
  // kernel, which holds the device back. Kept across reopens.
  void setReading(bool on);
  // The device the side opens, or waits for: a node path or a remote address.
  QString target() const { return resolveDevice(); }
  // The side waits for its device (gone, or not opened yet): what is sent
  // meanwhile is kept for it.
  bool isWaiting() const { return m_waiting; }

  bool setRTSEnable(bool level);
  bool setDTREnable(bool level);
  // The device's modem lines as TIOCM_* bits: what a remote server last
  // reported with the DTR and RTS last set on it, or what the port shows;
  // -1 when it has none (closed, or a pseudo-terminal).
  int modemLines() const;
  bool setBreak(bool on);

  // The device node in use (device side) or the slave node (virtual side).
  QString deviceInUse() const;
  QString linkPath() const;

signals:
  void OnOpenClose(bool Opened);
  void OnBaudRateChange(int BaudRate);
  void OnLineSettingsChange(int StopBits, int Parity, int DataBits);
  // Something arrived: lets the relay run its polls only while there is work.
  void dataWaiting();
  // Queued output went out: there is room again.
  void outputProgressed();
  // The open device side went away (a hang-up, a pulled adapter, a lost
  // connection). It stays open until the relay closes it; what waits to go
  // to the device is kept for the next open, and so is what is sent until then.
  void deviceLost(const QString &reason);
  // A remote device side finished connecting.
  void deviceReady();
  // The device's CTS, DSR, CD and RI as TIOCM_* bits; -1 when not known.
  void modemLinesChanged(int lines);

private:
  bool openDevice(const QString &device);
  bool openVirtual();
  bool openRemote();
  bool openDeviceSide(const QString &target);
  void keepOutputFor(const QString &target);
  void reportLost(const QString &reason);
  void onSerialError();
  void setModemLines(int lines);
  bool fail(const QString &reason);
  QString openFailure() const;
  void applyReading();
  bool descriptorHealthy() const;
  QString resolveDevice() const;
  void dropOutput(const QString &why);

  Role m_role;
  int m_commPort = 0;
  QString m_portPath;
  QString m_settings;
  qint16 m_openFlags = 0;
  QString m_linkDirectory;
  QString m_error;
  QSerialPort *m_serial = nullptr;
  OutputQueue *m_out = nullptr;
  VirtualPort *m_virtual = nullptr;
  Rfc2217Port *m_remote = nullptr;
  HangUpWatch *m_hangUp = nullptr;
  QString m_device;
  bool m_isRemote = false;
  int m_modemLines = -1;
  bool m_lost = false;        // reported lost since the last open
  bool m_waiting = false;     // lost or not opened: what is sent waits for the device
  QString m_queueFor;         // the device what waits is meant for; choosing another drops it
  bool m_reading = true;      // read the device (a paused side is not read)
  bool m_inOpenClose = false; // Qt Serial Port errors of our own open or close are no loss
};
