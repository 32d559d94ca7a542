#pragma once

#include "linesettings.h"
#include "portaddress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

// One device port, as the device side drives it on the relay thread: a local
// tty, or a port behind an RFC 2217 server. It only opens, carries bytes and
// lines, and tells when it is ready or lost; waiting for a device that is
// away and opening it again is the device side's business, the same for
// every kind of port.
class DevicePort : public QObject {
  Q_OBJECT
public:
  // What a port may take in ahead of the relay before the other end is held
  // back; the burst rule takes a chunk at this size anyway.
  static constexpr qint64 kReadAhead = 64 * 1024;

  enum class State {
    Closed,
    Opening, // started, ready() or lost() follows
    Open,
    Failed, // the open failed; reason() says why
    Lost    // it went away while open; reason() says why
  };

  using QObject::QObject;

  // Opens the port, or starts to: false when it failed at once. A port
  // that needs a while answers true and tells ready() or lost() later.
  virtual bool open(const PortAddress &address, const LineSettings &settings) = 0;
  // Closes the port and hands back what was written but has not left yet,
  // for the next open.
  virtual QByteArray close() = 0;
  // Takes new line settings without closing, where the port can.
  virtual bool reconfigure(const LineSettings &) { return false; }
  // Whether another try may open the port although nothing announces it
  // (a node that stays, a server that may come back).
  virtual bool worthRetrying(const PortAddress &address) const = 0;
  // The device in use, as named to open it.
  virtual QString device() const = 0;

  // Bytes the port holds for reading, including what its kernel side holds.
  virtual qint64 bytesWaiting() const = 0;
  // Of those, what the port itself has taken in already.
  virtual qint64 bytesTaken() const = 0;
  virtual QByteArray readAll() = 0;
  // Appends what readAll() would answer to `buffer`.
  virtual void readInto(QByteArray &buffer) { buffer.append(readAll()); }
  // Takes in what the driver holds, without waiting.
  virtual void collectPending() {}
  virtual void discardInput() = 0;
  // Off, the port is not read: what the device sends waits where it is.
  virtual void setReading(bool on) = 0;

  virtual void write(QByteArrayView data) = 0;
  virtual qint64 pendingWrite() const = 0;
  // What the driver still has to send beyond pendingWrite().
  virtual qint64 driverOutput() const { return 0; }

  virtual bool setDtr(bool level) = 0;
  virtual bool setRts(bool level) = 0;
  virtual bool setBreak(bool on) = 0;
  // TIOCM_* bits, -1 when the port has none or they are not known.
  virtual int modemLines() const = 0;

  State state() const { return m_state; }
  QString reason() const { return m_reason; }
  bool isOpen() const { return m_state == State::Opening || m_state == State::Open; }
  bool isReady() const { return m_state == State::Open; }

signals:
  void ready();
  void lost(const QString &reason);
  void readyRead();
  void writeProgressed();
  void modemLinesChanged(int lines);

protected:
  void setState(State state, const QString &reason = {}) {
    m_state = state;
    m_reason = reason;
  }
  bool fail(const QString &reason) {
    setState(State::Failed, reason);
    return false;
  }

private:
  State m_state = State::Closed;
  QString m_reason;
};
