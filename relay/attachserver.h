#pragma once

#include "attachprotocol.h"
#include "linesettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <sys/types.h>

class DeviceLines;
class QSocketNotifier;
class QTimer;

// Answers applications started through ostrel-attach. While the virtual
// port is open it listens on a Unix socket named after the pseudo-terminal's
// device number, in a folder of the user's own that nobody else may enter
// (see attachprotocol.h); the preloaded library in the application
// asks it, for every termios, modem-line and break call on that port, what
// the pseudo-terminal cannot carry: the full line settings are mirrored like
// those the pseudo-terminal shows, the lines and breaks go to the device
// side, and the settings are given back as the application set them.
// Only peers of the monitor's own user are served.
class AttachServer : public QObject {
  Q_OBJECT
public:
  static constexpr int kMaxSessions = 32;
  // A connection that has not finished a request for this long is let go:
  // the library sends its request as soon as it has connected.
  static constexpr int kIdleMs = 5000;

  struct LineCodes {
    int stopBits = -1; // 0 one, 2 two
    int parity = -1;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int dataBits = -1; // 5..8
    bool operator==(const LineCodes &) const = default;
  };

  explicit AttachServer(DeviceLines *lines, QObject *parent = nullptr);
  ~AttachServer() override;

  // The folder the sockets of this user go into, made if need be; empty
  // (and `error` says why) when it is not the user's own and private.
  static QString socketFolder(const QByteArray &runtimeDir, uid_t uid, QString *error);
  // The socket the monitor offering that pseudo-terminal listens on.
  static QString socketPath(const QString &folder, dev_t rdev);
  static bool peerAllowed(uid_t peer, uid_t own) { return peer == own; }
  static LineCodes codesOf(quint32 cflag);

  bool isListening() const { return m_listen >= 0; }
  int sessionCount() const { return int(m_sessions.size()); }
  QString lastError() const { return m_error; }

public slots:
  // The virtual port's slave node, empty while it is closed.
  void setVirtualSlave(const QString &slavePath);
  void applicationOpenClose(bool opened);
  // The line settings the device side is opened with. Once they have taken
  // what an attached application set, other ones are the user's choice, and
  // what the application set is forgotten.
  void deviceSettings(const LineSettings &settings);
  // What the pseudo-terminal itself shows of the settings; passed on unless
  // an attached application has told its settings whole.
  void ptyBaudRateChanged(int baudRate);
  void ptyLineSettingsChanged(int stopBits, int parity, int dataBits);

signals:
  void baudRateChanged(int baudRate);
  void lineSettingsChanged(int stopBits, int parity, int dataBits);
  // The attached application set its DTR/RTS: `touched` and `levels` are
  // TIOCM_* bits. Told whether or not the device side has such lines.
  void applicationLines(int touched, int levels);
  // The attached application's break began (true) or ended, as the device side carried it.
  void applicationBreak(bool on);

private:
  struct Session;

  void stopListening();
  void resetApplication();
  void onAcceptable();
  void pauseAccepting();
  void onReadable(quint64 id);
  void closeSession(quint64 id);
  bool makeRoom();
  void dropIdle();
  void handle(Session &session);
  void reply(Session &session, int status, quint32 value0 = 0, quint32 value1 = 0);
  void onSetTermios(quint32 cflag, quint32 baud);
  void onSetLines(quint32 how, quint32 bits);
  void applyLines(int touched);
  void onDeviceOpened();
  void onBreak(Session &session, quint32 kind, quint32 ms);
  void breakWhenDrained(quint64 id, quint32 ms, QElapsedTimer waited);
  void onDeviceLines(int lines);
  quint32 linesForApplication(int deviceLines) const;

  // The engine may delete the lines first when it goes.
  QPointer<DeviceLines> m_lines;
  int m_listen = -1;
  QString m_socketPath; // bound by us, removed again when we stop
  QSocketNotifier *m_listenNotifier = nullptr;
  QTimer *m_idleCheck = nullptr;
  QHash<quint64, std::shared_ptr<Session>> m_sessions;
  quint64 m_nextId = 1;
  QString m_error;
  // What an attached application set, kept for the port as a real port
  // keeps it, until the user chooses other settings.
  bool m_takenOver = false; // the application that has the port open set them
  LineCodes m_deviceCodes;
  bool m_deviceTookThem = false;
  bool m_cflagKnown = false;
  quint32 m_cflag = 0;
  int m_lastBaud = -1;
  LineCodes m_lastCodes;
  int m_appLines = 0;
  bool m_linesSet = false;
};
