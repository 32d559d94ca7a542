#pragma once

#include "linesettings.h"
#include "portstate.h"
#include "relayevent.h"
#include "side.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class RecordingWriter;
class Session;

// Turns what a session's relay and the session itself report into the
// conversation on record: each chunk and each event, in the order the relay
// delivered them, goes to a recording while one is on, and is told through
// chunkSeen() and eventSeen() while a live view listens (setLive). Chunks carry the
// time the relay took them; events the time the relay thread saw them.
//
// Only what happened is told: a side's state when it changes, and of an
// application's settings only what the monitor can see. A plain
// pseudo-terminal shows the rate, the stop bits and an odd, mark or space
// parity; an application attached through ostrel-attach shows all.
class SessionRecorder : public QObject {
  Q_OBJECT
public:
  explicit SessionRecorder(Session *session, QObject *parent = nullptr);
  ~SessionRecorder() override;

  // Replaces the file at `path` and records from now on; false, with
  // error(), when it cannot be written.
  bool start(const QString &path);
  // Writes what waits and closes the file.
  void stop();
  bool isOn() const;
  QString path() const;
  QString error() const;
  // A view shows the session as it goes: chunkSeen() and eventSeen() are emitted.
  void setLive(bool live);
  // Bytes that reached the application from elsewhere than the device side
  // the relay reads (a replayed device); recorded as the device's.
  void recordPlayed(const QByteArray &bytes, qint64 time);

signals:
  void chunkSeen(Side from, const QByteArray &bytes, qint64 time);
  void eventSeen(const RelayEvent &event);
  void recordingChanged(bool on);
  // The recording ended by itself; `reason` names the file and the cause.
  void failed(const QString &reason);

private:
  bool active() const;
  void updateLineWatch();
  void connectRelay();
  void onChunk(Side side, const QByteArray &bytes, qint64 takenAt);
  void put(const RelayEvent &event);
  void onOpenClose(bool opened);
  void byApplication();
  void onAppBaud(int baudRate);
  void onAppLine(int stopBits, int parity, int dataBits);
  void onSettingsUsed(bool byApplication);
  void onDeviceLines(int bits);
  void onApplicationLines(int touched, int levels);
  void onState(Side side);
  void putAppSettings();
  RelayEvent settingsEvent(qint64 time, const LineSettings &line, RelayEvent::By by) const;
  qint64 relayTime() const;

  Session *m_session;
  RecordingWriter *m_writer;
  bool m_live = false;
  bool m_lineWatch = false;
  int m_deviceLines = -1;
  bool m_appOpen = false;
  // What the application set last, and the settings last put on record.
  LineSettings m_app;
  LineSettings m_recorded;
  // Whether the application's data bits and parity were seen, not assumed.
  bool m_appDataSeen = false;
  bool m_appParitySeen = false;
  // Each side's state last told (device, virtual).
  std::optional<PortState> m_told[2];
};
