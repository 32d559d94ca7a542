#include "replaydevice.h"

#include "codepage.h"
#include "epochclock.h"
#include "relay.h"
#include "relayengine.h"
#include "virtualport.h"

#include <limits>

ReplayDevice::ReplayDevice(Relay *relay, ReplayScript script, QObject *parent)
    : QObject(parent), m_relay(relay), m_script(std::move(script)) {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &ReplayDevice::playNext);
  connect(m_relay, &Relay::chunkRelayed, this,
          [this](Side side, const QByteArray &chunk) { onChunk(side, chunk); });
}

void ReplayDevice::start() {
  m_running = true;
  schedule();
  checkFinished();
}

void ReplayDevice::stop() {
  m_running = false;
  m_timer.stop();
  m_next.reset();
}

namespace {

// The text beside the hexadecimal, with what is not printable escaped: a
// raw CR, LF or ESC would move or recolour the terminal the line is read on.
QString printable(const QByteArray &bytes) {
  QString text;
  for (const char byte : bytes) {
    const QChar c = CodePage::toText(QByteArray(1, byte)).at(0);
    if (c == '\\' || c == '"')
      text += QString('\\') + c;
    else if (c.isPrint())
      text += c;
    else if (byte == '\r')
      text += QStringLiteral("\\r");
    else if (byte == '\n')
      text += QStringLiteral("\\n");
    else if (byte == '\t')
      text += QStringLiteral("\\t");
    else if (byte == '\x1b')
      text += QStringLiteral("\\e");
    else
      text += QStringLiteral("\\x%1").arg(uchar(byte), 2, 16, QChar('0'));
  }
  return text;
}

} // namespace

QString ReplayDevice::describe(const QByteArray &came, const QByteArray &expected) {
  const auto shown = [](const QByteArray &bytes) {
    if (bytes.isEmpty())
      return QString("nothing more (the recording ends)");
    return QString::fromLatin1(bytes.toHex(' ').toUpper()) + " \"" + printable(bytes) + '"';
  };
  return "came " + shown(came) + ", expected " + shown(expected);
}

void ReplayDevice::onChunk(Side side, const QByteArray &chunk) {
  if (!m_running || side != Side::Virtual)
    return;
  const ReplayScript::Outcome out = m_script.feed(chunk);
  if (out.mismatch)
    emit mismatch(out.mismatch->came, out.mismatch->expected);
  schedule();
  checkFinished();
}

namespace {

int milliseconds(qint64 micros) {
  return int(qMin<qint64>(micros / 1000, std::numeric_limits<int>::max()));
}

} // namespace

// Takes the next due reply from the script, unless one already waits.
void ReplayDevice::schedule() {
  if (!m_running || m_next)
    return;
  m_next = m_script.takeReply();
  if (m_next)
    m_timer.start(milliseconds(m_next->delayMicros));
}

// Each gap counts from the reply before, or from the moment the
// application's bytes were complete.
void ReplayDevice::playNext() {
  if (!m_next || m_asking)
    return;
  // The relay thread answers without this thread waiting for it.
  m_asking = true;
  m_relay->ask([](RelayEngine *e) { return e->virtualPort()->pendingWrite(); }, this,
               [this](qint64 pending) { sendIfRoom(pending); });
}

void ReplayDevice::sendIfRoom(qint64 pending) {
  m_asking = false;
  if (!m_running || !m_next)
    return;
  if (pending > kMaxPendingBytes) {
    m_timer.start(kRoomRetryMs);
    return;
  }
  const QByteArray bytes = std::exchange(m_next, std::nullopt)->bytes;
  m_relay->command(&RelayEngine::send, Side::Virtual, bytes);
  emit played(bytes, EpochClock::nowMicros());
  schedule();
  checkFinished();
}

void ReplayDevice::checkFinished() {
  if (m_running && !m_finishedTold && m_script.finished() && !m_next) {
    m_finishedTold = true;
    emit finished();
  }
}
