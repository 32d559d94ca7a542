#pragma once

#include "portstatus.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class Comm;
class QTimer;

// Opens both sides, polls them and hands every chunk on. The device side is
// read in bursts: a chunk is taken once the waiting count stops growing
// between two ticks, or once it has kept growing for kBurstMaxMs or reached
// kBurstMaxBytes, so an endless stream still flows with a bounded delay. The
// virtual side is read whole at every tick. The 1 ms polls only run while a
// side has something waiting or a burst is being collected, so an idle relay
// costs nothing.
class RelayEngine : public QObject {
  Q_OBJECT
public:
  static constexpr int kBurstMaxMs = 10;
  static constexpr qint64 kBurstMaxBytes = 64 * 1024;

  explicit RelayEngine(QObject *parent = nullptr);

  Comm *COMM() const { return m_comm; }
  Comm *VSPort() const { return m_vsport; }
  // Never opened: it only answers which host ports exist.
  Comm *COMMX() const { return m_commx; }
  QTimer *TimerPOL() const { return m_timerPol; }
  QTimer *TIM_VSPORT() const { return m_timerVsp; }
  void setLinkDirectory(const QString &directory);

  void INIT_SERIAL_DIRECT(const QString &deviceText, const QString &virtualText,
                          const QString &settings);
  void INIT_SERIAL_DIRECT_VSP(const QString &virtualText, const QString &settings);
  // The device side would open the port that the virtual side offers.
  bool conflicts(const QString &deviceText, const QString &virtualText) const;
  static int portNumber(const QString &text);

  // Closes the device side. What it received and the poll has not taken yet
  // is handed on first (unless the side is paused), so a reopen loses nothing.
  void closeDevice();

  // The forwarding step: what one side sent goes out unchanged on the other.
  void forward(int side, const QByteArray &chunk);
  // Reads and drops what waits on both sides.
  void flushInputs();

  const PortStatus &status(int side) const { return m_status[index(side)]; }
  void setStatus(int side, const PortStatus &status);
  void setPaused(int side, bool paused);
  bool isPaused(int side) const { return m_paused[index(side)]; }
  qint64 LAST_IN_COUNT() const { return m_lastInCount; }

  void startPolling();
  void stopPolling();
  void devicePoll();
  void virtualPoll();

signals:
  void chunkTaken(int side, const QByteArray &chunk);
  void statusChanged(int side);

private:
  static int index(int side) { return side == 0 ? 0 : 1; }
  bool openSide(Comm *comm, const QString &boxText, const QString &settings);
  void showError(int side);
  void wakeDevice();
  void wakeVirtual();
  bool burstTooLong(qint64 count) const;

  Comm *m_comm;
  Comm *m_vsport;
  Comm *m_commx;
  QTimer *m_timerPol;
  QTimer *m_timerVsp;
  PortStatus m_status[2] = {PortStatus::initial(), PortStatus::initial()};
  bool m_paused[2] = {false, false};
  bool m_polling = false;
  qint64 m_lastInCount = 0;
  QElapsedTimer m_burst;
};
