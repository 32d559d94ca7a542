#pragma once

#include "session.h"

#include <QObject>
#include <QString>

class Relay;
class ReplayDevice;
class SideStateLog;
struct StartOptions;
class TrafficPipeline;

// The monitor without windows: a session started from the configuration
// "Default" of the folder, with what the command line gives laid over it,
// that tells on stderr what a window would show. It needs only a
// QCoreApplication; the caller ends it on a signal through unload().
class HeadlessMonitor : public QObject {
  Q_OBJECT
public:
  explicit HeadlessMonitor(QObject *parent = nullptr);
  // Unloads first when nobody did: the capture still gets its trailer.
  ~HeadlessMonitor() override;

  // Loads "Default" from `directory` (ending with '/' or not), lays the
  // command line's ports, line settings and table over it, opens both sides
  // as the windowed start does, then starts relaying.
  void load(const QString &directory);
  void load(const QString &directory, const StartOptions &options);
  QString virtualSideError() const { return m_session->virtualSideError(); }
  // Starts a capture under `name` ("-": standard output); false when it
  // cannot be written, with the reason in captureError().
  bool startCapture(const QString &name);
  QString captureError() const { return m_session->captureError(); }
  // Records the conversation into `path`; false, with the reason in
  // recordError(), when the file cannot be written.
  bool startRecording(const QString &path);
  QString recordError() const;
  // Plays the device's part of the recording `path` once the application
  // opens the port, telling mismatches on stderr; load() must have been
  // given the same file, so that no device is opened.
  bool startReplay(const QString &path, double speed, QString *error);
  void unload() { m_session->unload(); }
  // From now on the sides' states, the virtual port's link and what the
  // application does are told on stderr; a start that is refused never
  // calls it.
  void startTelling();

  Session *session() const { return m_session; }
  Relay *relay() const { return m_session->relay(); }
  TrafficPipeline *pipeline() const { return m_session->pipeline(); }
  const PortSettings &settings() const { return m_session->settings(); }

signals:
  void unloaded();

private:
  void announceLink();
  void tellSettings();

  Session *m_session;
  SideStateLog *m_log = nullptr;
  QString m_toldSettings;
  ReplayDevice *m_replay = nullptr;
  QString m_announced;
};
