#pragma once

#include "configfile.h"
#include "portsettings.h"

#include <QObject>
#include <QString>

#include <optional>

class Relay;
class SessionRecorder;
class TrafficPipeline;

// One monitoring session, whatever shows it: the relay, the traffic
// pipeline (display table, stamps, capture), the port settings, and the
// rules that both the windows and the start without windows follow. Which
// side opens with what, what of the application's own settings is mirrored,
// when the configuration is saved, and how the session unloads are decided
// here only; a window binds its boxes to settings() and shows what changes.
//
// The monitor's own procedures live here as follows: INIT_SERIAL_DIRECT is
// openDevice(), INIT_SERIAL_DIRECT_VSP openVirtual(), LOAD_CONFIG and
// SAVE_CONFIG loadTable()/loadConfig() and saveConfig(), the unload unload();
// the windows keep those names as thin entry points.
class Session : public QObject {
  Q_OBJECT
public:
  static const QString kDefaultName;
  // The capture name that sends the capture to standard output.
  static const QString kStandardOutput;

  explicit Session(QObject *parent = nullptr);
  ~Session() override;

  Relay *relay() const { return m_relay; }
  TrafficPipeline *pipeline() const { return m_pipeline; }
  // The conversation on record: a recording, and what a live view shows.
  SessionRecorder *recorder() const { return m_recorder; }
  // Another part plays the device (a replay): no device side is opened.
  void setDeviceReplayed(bool replayed) { m_deviceReplayed = replayed; }

  // The configuration folder (links, configurations, captures); empty for
  // the current folder. Kept ending with '/'.
  void setDirectory(const QString &directory);
  QString directory() const;

  const PortSettings &settings() const { return m_settings; }
  // What a window's boxes or the command line hold; nothing is opened here.
  void setSettings(const PortSettings &settings) { m_settings = settings; }
  // The configuration that mirrored settings are saved to: "Default" unless
  // a window names another.
  void setConfigName(const QString &name) { m_configName = name; }
  QString configName() const { return m_configName; }
  // The file of a configuration name; empty while the folder is not fixed
  // yet or when the name may not be used.
  QString configPath(const QString &name) const;

  // Reads the configuration `name`: its table goes into the pipeline (the
  // ASCII2 table when there is no such file), and its fields are answered
  // for the caller to lay over the settings in its own way.
  std::optional<ConfigData> loadTable(const QString &name);
  // The display table of a preset (Presets::named) or, for any other name,
  // of that configuration; false, and the table stays, when there is none.
  bool useTable(const QString &name);
  // The same, with the fields laid over settings() at once.
  bool loadConfig(const QString &name);
  // Writes the table and the settings to the configuration `name`.
  bool saveConfig(const QString &name) const;
  bool saveConfig() const { return saveConfig(m_configName); }

  // The device side is opened again with the settings of the moment, once a
  // device port was named.
  void openDevice();
  // The virtual side, likewise; `lineText` overrides the settings' line.
  void openVirtual();
  void openVirtual(const QString &lineText);
  // A start fills the settings from the configuration and the command line
  // before anything opens: every open asked for in between is held, and
  // finishStart() opens each side once with what it ended up with. Opening
  // a real port pulses DTR and RTS, which resets boards and hangs up modems.
  void beginStart();
  void finishStart();
  bool isStarting() const { return m_starting; }
  // The device port was named: by the command line, by the user in the
  // device box, or by the device field of a configuration loaded. Until then
  // the COM2 a start holds is no choice of anyone's: it is never opened, and
  // saves leave the configuration's device field empty.
  void nameDevice() { m_deviceNamed = true; }
  bool isDeviceNamed() const { return m_deviceNamed || m_deviceReplayed; }
  // The fields a save writes: the settings, with no device while none was named.
  QStringList savedFields() const;
  // The start without windows, as the windowed one opens the sides: the
  // virtual side keeps the first line settings unless another port is named.
  void start();
  // Why the virtual side could not be opened; empty when it is open.
  QString virtualSideError() const;

  // Starts a capture under `name` ("-": standard output); false when the
  // name cannot be used. Whether the file could be opened, captureError().
  bool startCapture(const QString &name);
  QString captureError() const;

  // What the application set on the virtual port, mirrored: a changed rate
  // reopens the device side, new line settings always do, and the
  // configuration in force is saved. A hang-up (rate zero) is no rate.
  void mirrorBaudRate(int baudRate);
  void mirrorLineSettings(int stopBits, int parity, int dataBits);

  // Both sides close and the link goes; what the relay took until then is
  // shown and captured, then the capture gets its trailer. unloaded()
  // follows the settle wait.
  void unload();
  bool isUnloading() const { return m_unloading; }

signals:
  // settings() took the application's own settings: a window shows them.
  void settingsMirrored();
  // The device side is being opened with settings(): after the
  // application's own settings were mirrored (true), or for anything else.
  void settingsUsed(bool byApplication);
  void unloaded();

private:
  Relay *m_relay;
  TrafficPipeline *m_pipeline;
  SessionRecorder *m_recorder;
  PortSettings m_settings;
  QString m_configName;
  bool m_unloading = false;
  bool m_mirroring = false;
  bool m_deviceReplayed = false;
  bool m_starting = false;
  bool m_deviceNamed = false;
  // The line the virtual side is to open with once the start is over.
  std::optional<QString> m_startVirtualLine;
};
