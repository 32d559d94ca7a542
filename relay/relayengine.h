#pragma once

#include "linechoice.h"
#include "portaddress.h"
#include "portstate.h"
#include "side.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>

class AttachServer;
class DeviceLines;
class DeviceSide;
class QTimer;
class VirtualPort;

// The relay itself. It lives on the relay thread and owns both sides (the
// device side, whose own life cycle opens and reopens its port, and the
// virtual port): it opens them, polls them, forwards what a poll takes to
// the other side at once, and only then hands it to the windows through
// chunkRelayed. The device's bytes go on to the application at every tick;
// the windows get them in bursts: a chunk is complete once the burst's count
// stops growing between two ticks, or once it has kept growing for
// kBurstMaxMs or reached kBurstMaxBytes, so an endless stream is still shown
// with a bounded delay. The virtual side is read whole at every tick. The
// 1 ms polls run only while a side has something waiting.
//
// Every buffer has a bound. At most about kMaxQueuedBytes wait toward each
// side and at most kMaxInFlightBytes toward the windows; past that the
// feeding side is not read, so the kernel holds its sender back.
class RelayEngine : public QObject {
  Q_OBJECT
public:
  static constexpr int kBurstMaxMs = 10;
  static constexpr qint64 kBurstMaxBytes = 64 * 1024;
  static constexpr qint64 kMaxQueuedBytes = 1024 * 1024;
  static constexpr qint64 kMaxInFlightBytes = 4 * 1024 * 1024;
  static constexpr qint64 kChunkOverheadBytes = 64;

  explicit RelayEngine(QObject *parent = nullptr);
  ~RelayEngine() override;

  DeviceSide *deviceSide() const { return m_device; }
  VirtualPort *virtualPort() const { return m_virtual; }
  QTimer *TimerPOL() const { return m_timerPol; }
  QTimer *TIM_VSPORT() const { return m_timerVsp; }
  // Applications attached through ostrel-attach, and the device side's modem
  // lines that they and the windows see.
  AttachServer *attachServer() const { return m_attach; }
  DeviceLines *deviceLines() const { return m_lines; }

  const PortState &state(Side side) const;
  bool isPaused(Side side) const { return m_paused[index(side)]; }
  qint64 LAST_IN_COUNT() const { return m_lastInCount; }
  // Every byte read from a side so far, dropped ones included.
  qint64 bytesRead(Side side) const { return m_read[index(side)]; }
  // Bytes read before a device pause and held across a reopen during it.
  qint64 heldBytes() const { return m_held.size(); }
  // The device path that went away and is waited for; empty when none is.
  QString awaitedDevice() const;

  // Called from any thread once the windows are done with a chunk.
  void chunkDone(qint64 size) { m_inFlight.fetch_sub(inFlightCost(size)); }
  qint64 inFlight() const { return m_inFlight.load(); }

public slots:
  void setLinkDirectory(const QString &directory);
  // Whether the device would be the virtual side's own port is for the
  // caller to tell, before the command comes here: see refuseDevice.
  void INIT_SERIAL_DIRECT(const PortAddress &device, const LineChoice &line);
  // A device the caller will not open: shown failed with `reason`, while
  // the device side stays as it was.
  void refuseDevice(const PortAddress &device, const QString &reason);
  // Publishes the virtual side as COMn, n being `number`.
  void INIT_SERIAL_DIRECT_VSP(int number, const LineChoice &line);
  // Closes the device side. What it received and the poll has not taken yet
  // is handed on first, or kept for the end of a pause, so a reopen loses nothing.
  void closeDevice();
  void closeVirtual();
  // The side is shown as closed for a reopen: the next report, even the same
  // error again, is told.
  void markClosed(Side side);
  void setPaused(Side side, bool paused);
  // Sends bytes of the program's own (the send composer) to one side.
  void send(Side side, const QByteArray &bytes);
  // Reads and drops what waits on both sides.
  void flushInputs();
  void setDtr(bool level);
  void setRts(bool level);
  void startPolling();
  void stopPolling();
  // Stops the polls and closes the device side, then the virtual side.
  void shutdown();
  void devicePoll();
  void virtualPoll();

signals:
  // A chunk that was taken from `side` and already forwarded to the other,
  // with the time of day it was taken (TimeOfDay).
  void chunkRelayed(Side side, const QByteArray &chunk, qint64 takenAt);
  void stateChanged(Side side, const PortState &state);
  void applicationOpenClose(bool opened);
  void baudRateChanged(int baudRate);
  void lineSettingsChanged(int stopBits, int parity, int dataBits);
  // The virtual side's link and slave node, empty while it is closed.
  void virtualPortChanged(const QString &linkPath, const QString &slavePath);
  // The device side's TIOCM_* bits, or -1 while unknown.
  void modemLinesChanged(int lines);
  // An attached application's DTR/RTS (TIOCM_* bits) and breaks.
  void applicationLines(int touched, int levels);
  void applicationBreak(bool on);
  void pausedChanged(Side side, bool paused);

private:
  static int index(Side side) { return side == Side::Device ? 0 : 1; }
  // A chunk on its way to the windows holds more than its bytes: many small
  // ones must not pass the bound by their count.
  static qint64 inFlightCost(qint64 size) { return size + kChunkOverheadBytes; }
  QString openVirtualPort(int number, const LineChoice &line);
  void setVirtualState(const PortState &state);
  void onApplicationOpenClose(bool opened);
  void collectDevice();
  void take(Side side, const QByteArray &chunk);
  void deliver(Side side, const QByteArray &chunk);
  void forwardBurstFrom(qsizetype from);
  void endBurst();
  void endLook();
  void hold(const QByteArray &bytes);
  bool roomToward(Side side) const;
  void onDeviceData();
  void onVirtualData();
  void wakeDevice();
  void wakeVirtual();
  bool burstTooLong(qint64 count) const;
  void connectAttach();

  DeviceSide *m_device;
  VirtualPort *m_virtual;
  QString m_linkDirectory;
  QTimer *m_timerPol;
  QTimer *m_timerVsp;
  PortState m_virtualState;
  bool m_paused[2] = {false, false};
  qint64 m_read[2] = {0, 0};
  bool m_polling = false;
  qint64 m_lastInCount = 0;
  QElapsedTimer m_burst;
  // The bytes of the burst being collected, already forwarded. The device's
  // bytes are read into it and go on from there.
  QByteArray m_burstBytes;
  QByteArray m_held;
  std::atomic<qint64> m_inFlight{0};
  DeviceLines *m_lines;
  AttachServer *m_attach;
};
