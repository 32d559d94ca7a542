#pragma once

#include "replayscript.h"
#include "side.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class Relay;

// Plays the device's part of a recording through a relay that has only its
// virtual side open: the application's bytes come from the relay's chunks,
// and the replies go back with the relay's send command toward the virtual side, each
// after its gap. Sent bytes are not chunks the relay took, so they are told
// through played() for whoever shows or records the conversation.
//
// A reply waits while more than kMaxPendingBytes still wait for the
// application at the virtual port, so one that does not read holds the
// replay back instead of piling the recording up in memory.
class ReplayDevice : public QObject {
  Q_OBJECT
public:
  static constexpr qint64 kMaxPendingBytes = 64 * 1024;
  // How often the room is looked at again while the application does not read.
  static constexpr int kRoomRetryMs = 10;

  ReplayDevice(Relay *relay, ReplayScript script, QObject *parent = nullptr);

  // Sends what the device said before the application spoke, then answers.
  // The virtual port drops what it is given while no application holds it,
  // so a recording that opens with the device speaking is started once the
  // application has opened the port (Relay::applicationOpenClose).
  void start();
  void stop();
  bool isRunning() const { return m_running; }
  const ReplayScript &script() const { return m_script; }

  // "came 50 49 4E 58 "PINX", expected 50 49 4E 47 "PING""
  static QString describe(const QByteArray &came, const QByteArray &expected);

signals:
  // Bytes sent to the application, with the time (microseconds since the epoch).
  void played(const QByteArray &bytes, qint64 time);
  void mismatch(const QByteArray &came, const QByteArray &expected);
  // Every step matched and every reply went out.
  void finished();

private:
  void onChunk(Side side, const QByteArray &chunk);
  void schedule();
  void playNext();
  void sendIfRoom(qint64 pending);
  void checkFinished();

  Relay *m_relay;
  ReplayScript m_script;
  // The reply whose gap runs; the script keeps the rest.
  std::optional<ReplayScript::Reply> m_next;
  QTimer m_timer;
  bool m_running = false;
  bool m_finishedTold = false;
  bool m_asking = false;
};
