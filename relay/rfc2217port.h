#pragma once

#include "linesettings.h"
#include "rfc2217codec.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

// A device port served over the network by an RFC 2217 server (ser2net and
// the like), driven from the relay thread. Connecting takes a while, so
// open() only starts it: ready() follows once the server has answered the
// negotiation and has the line settings, or lost() says why not. Until then
// what is written waits here, unescaped, so a reopen can hand it on.
class Rfc2217Port : public QObject {
  Q_OBJECT
public:
  // What is taken from the server and not yet read by the relay: past this
  // the socket is not read, and TCP holds the server back.
  static constexpr qint64 kReadAhead = 64 * 1024;
  // What may wait to be written to the server before it is not read any
  // more: what the server sends may need an answer, and one that never reads
  // must not make the answers grow without end. Well above what the relay
  // lets wait toward the device, so data alone never stops the reading.
  static constexpr qint64 kWriteBound = 2 * 1024 * 1024;
  // How long the server may take to connect and answer the negotiation.
  static constexpr int kNegotiationMs = 10000;
  // How long a closed connection may still take to hand over what was written.
  static constexpr int kLingerMs = 5000;

  explicit Rfc2217Port(QObject *parent = nullptr);
  ~Rfc2217Port() override;

  void open(const QString &host, quint16 port, const LineSettings &settings);
  // What was already written to the socket still goes out; what waited for
  // the negotiation is left for takeUnsent().
  void close();
  bool isOpen() const { return m_socket != nullptr; }
  bool isReady() const { return m_ready; }
  QString target() const { return m_target; }

  void applySettings(const LineSettings &settings);
  void setDtr(bool level);
  void setRts(bool level);
  // A break is a moment's state, not a setting: it is sent only once the
  // server is ready, and false says it could not be.
  bool setBreak(bool on);
  // TIOCM_DTR and TIOCM_RTS as this side last set them.
  int controlLines() const;

  qint64 bytesWaiting() const { return m_in.size(); }
  QByteArray readAll();
  void write(const QByteArray &data);
  qint64 pendingWrite() const;
  QByteArray takeUnsent();
  // TIOCM_CTS, TIOCM_DSR, TIOCM_CD and TIOCM_RI as the server last told; -1 unknown.
  int modemLines() const { return m_codec.modemLines(); }

signals:
  void ready();
  void lost(const QString &reason);
  void readyRead();
  void writeProgressed();
  void modemLinesChanged(int lines);

private:
  void onConnected();
  void onSocketGone();
  void onBytesWritten();
  bool roomToAnswer() const;
  void pump();
  void schedulePump();
  void becomeReady();
  void send(const QByteArray &wire);
  void fail(const QString &reason);
  void retire();

  QTcpSocket *m_socket = nullptr;
  QTimer *m_deadline;
  Rfc2217Codec m_codec;
  LineSettings m_settings;
  QString m_target;
  bool m_negotiating = false; // connected, the server's answers still awaited
  bool m_ready = false;
  bool m_pumpQueued = false;
  int m_dtr = -1; // -1: left as the server has it
  int m_rts = -1;
  QByteArray m_in;
  QByteArray m_unsent;
};
