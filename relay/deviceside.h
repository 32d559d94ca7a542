#pragma once

#include "deviceport.h"
#include "portstate.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class DeviceWatch;
class ReconnectBackoff;

// The device side's life cycle, the same for every kind of device port:
// open → open, or error(reason) → lost(reason) → waiting → opened again with
// the settings of that moment. A device path that is away is waited for
// through inotify; a node that stays but does not open, and a server that
// went away, are tried again after a wait that grows while they keep
// failing. What the application writes while the device is away waits here
// (the relay bounds it) and goes out first once the device is back; it is
// meant for that device only, and dropped when another device is chosen or
// a choice is refused.
class DeviceSide : public QObject {
  Q_OBJECT
public:
  explicit DeviceSide(QObject *parent = nullptr);
  ~DeviceSide() override;

  // Opens `address` with `settings`: a port that is already open there and
  // can take the settings in place keeps its connection.
  void open(const PortAddress &address, const LineSettings &settings);
  // Closes the port; a device that is waited for is still waited for.
  void close();
  // Closes the port and waits for no device any more.
  void stop();
  // Shows `reason` as the side's error for `address`, without opening
  // anything; a device waited for is waited for no more.
  void refuse(const PortAddress &address, const QString &reason);
  // The side is shown as closed for a reopen: the next report, even the same
  // error again, is told.
  void markClosed() { m_state = PortState{}; }

  const PortState &state() const { return m_state; }
  PortAddress address() const { return m_address; }
  LineSettings settings() const { return m_settings; }
  bool isOpen() const { return m_port && m_port->isOpen(); }
  // The device node or remote address in use; empty while closed.
  QString deviceInUse() const;
  // The device path waited for through inotify; empty when none is.
  QString awaitedPath() const;
  // The device is away and what is written meanwhile is kept for it.
  bool isWaiting() const { return m_waiting; }
  const ReconnectBackoff *backoff() const { return m_backoff; }

  // What the port received and the relay has not read, also after a loss.
  qint64 bytesWaiting() const { return m_port ? m_port->bytesWaiting() : 0; }
  qint64 bytesTaken() const { return m_port ? m_port->bytesTaken() : 0; }
  QByteArray readAll() { return m_port ? m_port->readAll() : QByteArray(); }
  void readInto(QByteArray &buffer) {
    if (m_port)
      m_port->readInto(buffer);
  }
  void collectPending();
  void discardInput();
  // Whether the device is read at all; kept across reopens.
  void setReading(bool on);

  void write(QByteArrayView data);
  // What waits to go to the device, here and in the port.
  qint64 pendingOutput() const;
  qint64 driverOutput() const { return m_port ? m_port->driverOutput() : 0; }

  bool setDtr(bool level);
  bool setRts(bool level);
  bool setBreak(bool on);
  int modemLines() const { return m_port ? m_port->modemLines() : -1; }

signals:
  void stateChanged(const PortState &state);
  // The port is about to close: what it received and nobody read yet is to
  // be taken now.
  void closing();
  // Open and able to carry bytes.
  void opened();
  void dataWaiting();
  void outputProgressed();
  void modemLinesChanged(int lines);

private:
  DevicePort *portFor(const PortAddress &address) const;
  void connectPort(DevicePort *port);
  void openPort();
  void onReady();
  void onLost(DevicePort *port, const QString &reason);
  void await();
  void stopWaiting();
  void showError(const QString &reason);
  void setState(const PortState &state);
  void dropQueue(const QString &why);

  DevicePort *m_local;
  DevicePort *m_remote;
  DevicePort *m_port = nullptr;
  DeviceWatch *m_watch;
  ReconnectBackoff *m_backoff;
  PortAddress m_address;
  LineSettings m_settings;
  PortState m_state;
  QByteArray m_queue; // written while no port was open
  QString m_queueFor; // the device it is meant for
  bool m_waiting = false;
  bool m_reading = true;
};
