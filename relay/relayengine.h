#pragma once

#include "portstate.h"
#include "side.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>

class AttachServer;
class Comm;
class DeviceWatch;
class DeviceLines;
class QTimer;
class ReconnectBackoff;

// The relay itself. It lives on the relay thread and owns both sides: it
// opens them, polls them, forwards every chunk to the other side the moment
// a poll takes it, and only then hands the chunk to the windows through
// chunkRelayed. The device side is read in bursts: a chunk is taken once the
// waiting count stops growing between two ticks, or once it has kept growing
// for kBurstMaxMs or reached kBurstMaxBytes, so an endless stream still flows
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

  Comm *COMM() const { return m_comm; }
  Comm *VSPort() const { return m_vsport; }
  QTimer *TimerPOL() const { return m_timerPol; }
  QTimer *TIM_VSPORT() const { return m_timerVsp; }
  // Applications attached through ostrel-attach, and the device side's modem
  // lines that they and the windows see.
  AttachServer *attachServer() const { return m_attach; }
  DeviceLines *deviceLines() const { return m_lines; }

  // The device side would open the port that the virtual side offers.
  bool conflicts(const QString &deviceText, const QString &virtualText) const;
  static int portNumber(const QString &text);

  const PortState &state(Side side) const { return m_state[index(side)]; }
  bool isPaused(Side side) const { return m_paused[index(side)]; }
  qint64 LAST_IN_COUNT() const { return m_lastInCount; }
  // Every byte read from a side so far, dropped ones included.
  qint64 bytesRead(Side side) const { return m_read[index(side)]; }
  // Bytes read before a device pause and held across a reopen during it.
  qint64 heldBytes() const { return m_held.size(); }
  // The device path that went away and is waited for; empty when none is.
  QString awaitedDevice() const;
  // A lost remote device side is connected again by itself, after this.
  const ReconnectBackoff *reconnect() const { return m_reconnect; }

  // Called from any thread once the windows are done with a chunk.
  void chunkDone(qint64 size) { m_inFlight.fetch_sub(inFlightCost(size)); }
  qint64 inFlight() const { return m_inFlight.load(); }

public slots:
  void setLinkDirectory(const QString &directory);
  void INIT_SERIAL_DIRECT(const QString &deviceText, const QString &virtualText,
                          const QString &settings);
  void INIT_SERIAL_DIRECT_VSP(const QString &virtualText, const QString &settings);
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
  bool openSide(Comm *comm, const QString &boxText, const QString &settings);
  void setState(Side side, const PortState &state);
  void showError(Side side, const QString &reason);
  void onApplicationOpenClose(bool opened);
  void onDeviceReady();
  void onDeviceLost(const QString &reason);
  void onDeviceBack();
  void awaitDevice();
  void stopAwaiting();
  void take(Side side, const QByteArray &chunk);
  void hold(const QByteArray &bytes);
  bool roomToward(Side side) const;
  void onDeviceData();
  void onVirtualData();
  void wakeDevice();
  void wakeVirtual();
  bool burstTooLong(qint64 count) const;
  void connectAttach();

  Comm *m_comm;
  Comm *m_vsport;
  QTimer *m_timerPol;
  QTimer *m_timerVsp;
  DeviceWatch *m_deviceWatch;
  // A local device node that stays but does not open is tried again; a lost
  // remote device is connected again. Both wait longer while they keep failing.
  ReconnectBackoff *m_retry;
  ReconnectBackoff *m_reconnect;
  // What the device side was last asked to open, for its return after a loss.
  QString m_deviceText;
  QString m_deviceVirtualText;
  QString m_deviceSettings;
  PortState m_state[2];
  bool m_paused[2] = {false, false};
  qint64 m_read[2] = {0, 0};
  bool m_polling = false;
  qint64 m_lastInCount = 0;
  QElapsedTimer m_burst;
  QByteArray m_held;
  std::atomic<qint64> m_inFlight{0};
  DeviceLines *m_lines;
  AttachServer *m_attach;
};
