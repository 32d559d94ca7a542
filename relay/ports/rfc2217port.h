#pragma once

#include "deviceport.h"
#include "rfc2217codec.h"

class QTcpSocket;
class QTimer;

// A device port served over the network by an RFC 2217 server (ser2net and
// the like), driven from the relay thread. Connecting takes a while, so
// open() only starts it: ready() follows once the server has answered the
// negotiation and has the line settings, or lost() says why not. Until then
// what is written waits here, unescaped, so a close can hand it back. What
// is taken from the server and not yet read by the relay stays within
// kReadAhead: past it the socket is not read, and TCP holds the server back.
class Rfc2217Port : public DevicePort {
  Q_OBJECT
public:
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

  bool open(const PortAddress &address, const LineSettings &settings) override;
  void open(const QString &host, quint16 port, const LineSettings &settings);
  // What was already written to the socket still goes out; what waited for
  // the negotiation is handed back.
  QByteArray close() override;
  bool reconfigure(const LineSettings &settings) override;
  // A server may come back: a well-formed address is always worth another try.
  bool worthRetrying(const PortAddress &address) const override;
  QString device() const override { return m_device; }

  qint64 bytesWaiting() const override { return m_in.size(); }
  qint64 bytesTaken() const override { return m_in.size(); }
  QByteArray readAll() override;
  // What is not read stays within the read-ahead, so a pause needs nothing more.
  void setReading(bool) override {}
  void discardInput() override { readAll(); }

  void write(QByteArrayView data) override;
  qint64 pendingWrite() const override;

  bool setDtr(bool level) override;
  bool setRts(bool level) override;
  // A break is a moment's state, not a setting: it is sent only once the
  // server is ready, and false says it could not be.
  bool setBreak(bool on) override;
  // The device's lines as the server last told them, with DTR and RTS as
  // this side last set them; -1 until the server told them.
  int modemLines() const override;
  // TIOCM_DTR and TIOCM_RTS as this side last set them.
  int controlLines() const;

private:
  void onConnected();
  void onSocketGone();
  void onBytesWritten();
  bool roomToAnswer() const;
  void pump();
  void schedulePump();
  void becomeReady();
  void send(const QByteArray &wire);
  void failLater(const QString &reason);
  void retire();
  void showLines(int lines);

  QTcpSocket *m_socket = nullptr;
  QTimer *m_deadline;
  Rfc2217Codec m_codec;
  LineSettings m_settings;
  QString m_device;
  bool m_pumpQueued = false;
  int m_dtr = -1; // -1: left as the server has it
  int m_rts = -1;
  int m_lines = -1; // as last told to the relay
  QByteArray m_in;
  QByteArray m_unsent;
};
