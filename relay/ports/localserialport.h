#pragma once

#include "deviceport.h"

#include <sys/types.h>

class HangUpWatch;
class OutputQueue;
class QSerialPort;
class QSocketNotifier;

// A tty on this machine, by its device path: a serial adapter through Qt
// Serial Port, or a pseudo-terminal. Bytes are written on the descriptor
// itself, never through Qt Serial Port's own buffer, which a close would
// throw away.
class LocalSerialPort : public DevicePort {
  Q_OBJECT
public:
  explicit LocalSerialPort(QObject *parent = nullptr);
  ~LocalSerialPort() override;

  bool open(const PortAddress &address, const LineSettings &settings) override;
  QByteArray close() override;
  bool worthRetrying(const PortAddress &address) const override;
  QString device() const override { return m_device; }

  qint64 bytesWaiting() const override;
  qint64 bytesTaken() const override;
  QByteArray readAll() override;
  void readInto(QByteArray &buffer) override;
  void collectPending() override;
  void discardInput() override;
  void setReading(bool on) override;

  void write(QByteArrayView data) override;
  qint64 pendingWrite() const override;
  qint64 driverOutput() const override;

  bool setDtr(bool level) override;
  bool setRts(bool level) override;
  bool setBreak(bool on) override;
  int modemLines() const override;

private:
  bool openNode(const QString &device, const LineSettings &settings);
  QString openFailure() const;
  void reportLost(const QString &reason);
  void startReading();
  void onReadable();
  ssize_t readKernel(bool untilEmpty);
  void applyReading();
  int fd() const;

  QSerialPort *m_serial;
  OutputQueue *m_out;
  HangUpWatch *m_hangUp;
  QSocketNotifier *m_reader = nullptr;
  QByteArray m_in; // read and not handed on yet; at most kReadAhead
  QString m_device;
  bool m_reading = true;
  bool m_lossTold = false;    // reported lost since the last open
  bool m_inOpenClose = false; // Qt Serial Port errors of our own open or close are no loss
};
