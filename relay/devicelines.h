#pragma once

#include <QObject>

#include <functional>

class QTimer;

// The modem lines of the device side, as TIOCM_* bits (DTR, RTS, CTS, DSR,
// CD, RI), or -1 while they are unknown: the side is closed, or it is a
// pseudo-terminal, which has no lines. Reaching the port goes through
// replaceable functions, so that tests can stand in for a port with lines.
//
// Changes are looked for only while the device side is open and someone
// wants them (an attached application waits for a change, or a listener
// asked to be told); an idle monitor does not wake for them. A port that
// shows no lines (a pseudo-terminal) is not looked at again until it is
// opened again or its lines are reported to have changed.
class DeviceLines : public QObject {
  Q_OBJECT
public:
  static constexpr int kWatchMs = 50;
  static constexpr int kUnknown = -1;

  struct Port {
    std::function<int()> read;                     // TIOCM_* bits, or -1
    std::function<bool(int line, bool level)> set; // TIOCM_DTR or TIOCM_RTS
    std::function<bool(bool on)> setBreak;
  };

  explicit DeviceLines(Port port, QObject *parent = nullptr);
  void setPort(Port port);
  // Whether nothing the application wrote is still on its way to the device.
  void setDrainCheck(std::function<bool()> drained) { m_drained = std::move(drained); }

  // Read afresh from the port while it is open.
  int current();
  bool set(int line, bool level);
  bool setBreak(bool on);
  bool outputDrained() const;

  void setDeviceOpen(bool open);
  // Counted: each waiter adds one and takes it back when answered or gone.
  void addWaiter();
  void removeWaiter();
  void setListened(bool listened);
  bool watching() const;
  // The port reported a change of its lines by itself (a remote server).
  void refresh();

signals:
  void changed(int lines);
  // The device side was opened (again): an open raises DTR and RTS.
  void opened();

private:
  void look();
  void updateWatch();

  Port m_port;
  std::function<bool()> m_drained;
  QTimer *m_timer;
  bool m_open = false;
  bool m_listened = false;
  bool m_noLines = false;
  int m_waiters = 0;
  int m_last = kUnknown;
};
