#include "rfc2217port.h"

#include "relaylog.h"
#include "remoteaddress.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/ioctl.h>

Rfc2217Port::Rfc2217Port(QObject *parent) : DevicePort(parent), m_deadline(new QTimer(this)) {
  m_deadline->setSingleShot(true);
  m_deadline->setInterval(kNegotiationMs);
  connect(m_deadline, &QTimer::timeout, this, [this] {
    failLater(m_socket && m_socket->state() == QAbstractSocket::ConnectedState
                  ? "the server did not answer the telnet negotiation"
                  : "no connection within " + QString::number(kNegotiationMs / 1000) + " s");
  });
}

Rfc2217Port::~Rfc2217Port() {
  close();
}

bool Rfc2217Port::open(const PortAddress &address, const LineSettings &settings) {
  const auto remote = RemoteAddress::parse(address.text);
  if (!remote) {
    close();
    return fail("not a remote address (rfc2217://HOST:PORT)");
  }
  open(remote->host, remote->port, settings);
  m_device = address.text;
  return true;
}

bool Rfc2217Port::worthRetrying(const PortAddress &address) const {
  return RemoteAddress::parse(address.text).has_value();
}

void Rfc2217Port::open(const QString &host, quint16 port, const LineSettings &settings) {
  // What waited for an earlier negotiation waits for this one.
  m_unsent = close();
  m_codec = Rfc2217Codec();
  m_in.clear();
  m_settings = settings;
  m_device = "rfc2217://" + host + ":" + QString::number(port);
  setState(State::Opening);
  m_socket = new QTcpSocket(this);
  // Qt reads ahead no more than this, so a relay that does not read holds the server back.
  m_socket->setReadBufferSize(kReadAhead);
  connect(m_socket, &QTcpSocket::connected, this, &Rfc2217Port::onConnected);
  connect(m_socket, &QTcpSocket::readyRead, this, &Rfc2217Port::pump);
  connect(m_socket, &QTcpSocket::bytesWritten, this, &Rfc2217Port::onBytesWritten);
  connect(m_socket, &QTcpSocket::errorOccurred, this, &Rfc2217Port::onSocketGone);
  connect(m_socket, &QTcpSocket::disconnected, this, &Rfc2217Port::onSocketGone);
  m_deadline->start();
  m_socket->connectToHost(host, port);
}

void Rfc2217Port::onConnected() {
  m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  send(m_codec.start());
}

void Rfc2217Port::onBytesWritten() {
  // The server took some: what it sent meanwhile may be read again.
  if (m_socket && roomToAnswer() && m_socket->bytesAvailable() > 0)
    schedulePump();
  emit writeProgressed();
}

bool Rfc2217Port::roomToAnswer() const {
  return m_socket->bytesToWrite() < kWriteBound;
}

void Rfc2217Port::onSocketGone() {
  if (!m_socket)
    return;
  // Whatever the server sent before it went is still handed on: what Qt
  // holds is its read-ahead at most, so this stays within twice the bound.
  pump();
  if (!m_socket)
    return;
  m_in.append(m_codec.feed(m_socket->readAll()).data);
  QString reason = m_socket->errorString();
  if (m_socket->error() == QAbstractSocket::UnknownSocketError)
    reason = "the server closed the connection";
  failLater(reason);
}

// What waited for the negotiation stays for takeUnsent(): a close hands it back.
void Rfc2217Port::failLater(const QString &reason) {
  if (!m_socket)
    return;
  m_deadline->stop();
  m_socket->disconnect(this);
  m_socket->abort();
  m_socket->deleteLater();
  m_socket = nullptr;
  setState(State::Lost, reason);
  showLines(-1);
  emit lost(reason);
}

QByteArray Rfc2217Port::close() {
  m_deadline->stop();
  if (m_socket)
    retire();
  if (state() != State::Failed)
    setState(State::Closed);
  showLines(-1);
  return std::exchange(m_unsent, QByteArray());
}

void Rfc2217Port::showLines(int lines) {
  if (lines != m_lines) {
    m_lines = lines;
    emit modemLinesChanged(modemLines());
  }
}

int Rfc2217Port::modemLines() const {
  // The server tells only the device's lines; DTR and RTS are ours.
  return m_lines < 0 ? -1 : m_lines | controlLines();
}

// A socket that still holds written bytes is left to send them, for a while,
// on its own; the next open gets a socket of its own.
void Rfc2217Port::retire() {
  QTcpSocket *socket = std::exchange(m_socket, nullptr);
  socket->disconnect(this);
  if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() == 0) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(kLingerMs, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  socket->disconnectFromHost();
}

void Rfc2217Port::pump() {
  m_pumpQueued = false;
  if (!m_socket)
    return;
  const qsizetype before = m_in.size();
  QByteArray reply;
  bool modemChanged = false;
  while (m_in.size() < kReadAhead && roomToAnswer() && m_socket->bytesAvailable() > 0) {
    // Decoding never makes more bytes than it takes, so this keeps m_in within its bound.
    const QByteArray raw = m_socket->read(kReadAhead - m_in.size());
    Rfc2217Codec::Decoded d = m_codec.feed(raw);
    m_in.append(d.data);
    reply.append(d.reply);
    modemChanged = modemChanged || d.modemLinesChanged;
  }
  if (!reply.isEmpty())
    send(reply);
  if (m_codec.comPortRefused())
    return failLater("the server does not offer serial port control (RFC 2217)");
  if (state() == State::Opening && m_socket->state() == QAbstractSocket::ConnectedState &&
      m_codec.settled())
    becomeReady();
  if (modemChanged)
    showLines(m_codec.modemLines());
  if (m_in.size() > before)
    emit readyRead();
}

void Rfc2217Port::schedulePump() {
  if (m_pumpQueued || !m_socket)
    return;
  m_pumpQueued = true;
  QMetaObject::invokeMethod(this, &Rfc2217Port::pump, Qt::QueuedConnection);
}

void Rfc2217Port::becomeReady() {
  m_deadline->stop();
  setState(State::Open);
  QByteArray wire = Rfc2217Codec::lineSettings(m_settings);
  if (m_dtr >= 0)
    wire += Rfc2217Codec::control(m_dtr ? Rfc2217Codec::kDtrOn : Rfc2217Codec::kDtrOff);
  if (m_rts >= 0)
    wire += Rfc2217Codec::control(m_rts ? Rfc2217Codec::kRtsOn : Rfc2217Codec::kRtsOff);
  // Every change of the device's lines is to be told.
  wire += Rfc2217Codec::command(Rfc2217Codec::SetModemStateMask, QByteArray(1, char(0xFF)));
  send(wire);
  send(Rfc2217Codec::escape(std::exchange(m_unsent, QByteArray())));
  qCDebug(relayLog) << "device side: connected to" << m_device;
  emit ready();
}

void Rfc2217Port::send(const QByteArray &wire) {
  if (m_socket && !wire.isEmpty())
    m_socket->write(wire);
}

bool Rfc2217Port::reconfigure(const LineSettings &settings) {
  if (!isOpen())
    return false;
  m_settings = settings;
  if (isReady())
    send(Rfc2217Codec::lineSettings(settings));
  return true;
}

// Kept while the server is away, and set on it once it is ready.
bool Rfc2217Port::setDtr(bool level) {
  m_dtr = level;
  if (isReady())
    send(Rfc2217Codec::control(level ? Rfc2217Codec::kDtrOn : Rfc2217Codec::kDtrOff));
  return true;
}

bool Rfc2217Port::setRts(bool level) {
  m_rts = level;
  if (isReady())
    send(Rfc2217Codec::control(level ? Rfc2217Codec::kRtsOn : Rfc2217Codec::kRtsOff));
  return true;
}

bool Rfc2217Port::setBreak(bool on) {
  if (!isReady())
    return false;
  send(Rfc2217Codec::control(on ? Rfc2217Codec::kBreakOn : Rfc2217Codec::kBreakOff));
  return true;
}

int Rfc2217Port::controlLines() const {
  return (m_dtr == 1 ? TIOCM_DTR : 0) | (m_rts == 1 ? TIOCM_RTS : 0);
}

QByteArray Rfc2217Port::readAll() {
  const QByteArray out = std::exchange(m_in, QByteArray());
  // What the socket already holds is decoded once the caller is done.
  if (m_socket && m_socket->bytesAvailable() > 0)
    schedulePump();
  return out;
}

void Rfc2217Port::write(QByteArrayView data) {
  if (data.isEmpty())
    return;
  if (isReady())
    send(Rfc2217Codec::escape(data.toByteArray()));
  else
    m_unsent.append(data);
}

qint64 Rfc2217Port::pendingWrite() const {
  return m_unsent.size() + (m_socket ? m_socket->bytesToWrite() : 0);
}
