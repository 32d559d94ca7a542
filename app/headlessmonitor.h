#pragma once

#include "portfields.h"

#include <QObject>
#include <QString>

class Relay;
class TrafficPipeline;

// The monitor without windows: the same relay, display table, time stamps
// and capture, started from the configuration "Default" of the folder, for
// a machine with no display. It needs only a QCoreApplication.
class HeadlessMonitor : public QObject {
  Q_OBJECT
public:
  explicit HeadlessMonitor(QObject *parent = nullptr);
  ~HeadlessMonitor() override;

  // Loads "Default" from `directory` (ending with '/' or not) and opens both
  // sides with it as the windowed start does, then starts relaying.
  void load(const QString &directory);
  // Why the virtual side could not be opened by load(); empty when it is open.
  // Without it there is nothing to relay.
  QString virtualSideError();
  // Starts a capture under `name`; false when the name cannot be used.
  bool startCapture(const QString &name);
  // The capture gets its trailer, both sides close and the link goes;
  // unloaded() follows the settle wait.
  void unload();

  Relay *relay() const { return m_relay; }
  TrafficPipeline *pipeline() const { return m_pipeline; }
  const PortFields &fields() const { return m_fields; }

signals:
  void unloaded();

private:
  void openDevice();
  void saveDefault();
  void onBaudRate(int baudRate);
  void onLineSettings(int stopBits, int parity, int dataBits);
  void announceLink();

  Relay *m_relay;
  TrafficPipeline *m_pipeline;
  PortFields m_fields;
  QString m_directory;
  QString m_announced;
  bool m_unloading = false;
};
