#include "replayscript.h"

ReplayScript::ReplayScript(const QList<RecordEntry> &records, double speed)
    : m_requests(std::make_unique<RecordCursor>(records)),
      m_replies(std::make_unique<RecordCursor>(records)), m_speed(speed) {
  // Gaps run from the data record before, or from the first record of all
  // for the first data, so a device that greets late still greets late.
  m_previous = m_replies->firstTime();
  beginStep();
}

ReplayScript::ReplayScript(const QString &path, double speed)
    : m_requests(std::make_unique<RecordCursor>()), m_replies(std::make_unique<RecordCursor>()),
      m_speed(speed) {
  if (m_requests->open(path) && m_replies->open(path))
    m_previous = m_replies->firstTime();
  beginStep();
}

QString ReplayScript::error() const {
  return m_requests->error().isEmpty() ? m_replies->error() : m_requests->error();
}

qint64 ReplayScript::scaled(qint64 gapMicros) const {
  if (m_speed <= 0 || gapMicros <= 0)
    return 0;
  return qint64(double(gapMicros) / m_speed);
}

// Passes over the device's bytes to the application's next ones, if any.
void ReplayScript::beginStep() {
  const RecordEntry *r;
  while ((r = m_requests->at()) && r->side == Side::Device)
    m_requests->next();
  m_done = r == nullptr;
  m_requests->mark();
  m_offset = 0;
  m_matched = 0;
  m_head = ahead(0);
}

// At most kMaxShownBytes of the current step, from `offset` in the current record on.
QByteArray ReplayScript::ahead(qsizetype offset) {
  QByteArray bytes;
  const RecordEntry *r;
  for (qsizetype i = 0;
       bytes.size() < kMaxShownBytes && (r = m_requests->at(i)) && r->side == Side::Virtual;
       ++i, offset = 0)
    bytes += r->bytes.mid(offset, kMaxShownBytes - bytes.size());
  return bytes;
}

QByteArray ReplayScript::awaited() {
  return m_done ? QByteArray() : ahead(m_offset);
}

void ReplayScript::advance(Outcome &out) {
  const RecordEntry *current = m_requests->at();
  if (!current) { // the file went away under a step read again
    m_done = true;
    return;
  }
  ++m_matched;
  if (++m_offset < current->bytes.size())
    return;
  m_requests->next();
  m_offset = 0;
  const RecordEntry *r = m_requests->at();
  if (r && r->side == Side::Virtual)
    return;
  ++m_completed;
  ++out.completedSteps;
  beginStep();
}

namespace {

// At most `count` bytes from `from` on, without copying the rest.
QByteArray front(QByteArrayView bytes, qsizetype from, qsizetype count) {
  return bytes.sliced(from, qMin(count, bytes.size() - from)).toByteArray();
}

} // namespace

ReplayScript::Outcome ReplayScript::feed(QByteArrayView appBytes) {
  Outcome out;
  for (qsizetype i = 0; i < appBytes.size(); ++i) {
    const char c = appBytes[i];
    const RecordEntry *current = m_done ? nullptr : m_requests->at();
    if (!current) {
      m_done = true;
      if (!out.mismatch)
        out.mismatch = Mismatch{front(appBytes, i, kMaxShownBytes), {}};
      break;
    }
    if (c == current->bytes[m_offset]) {
      advance(out);
      continue;
    }
    if (!out.mismatch) {
      const QByteArray came = m_head.left(m_matched) + front(appBytes, i, kMaxShownBytes);
      out.mismatch = Mismatch{came.left(kMaxShownBytes), m_head};
    }
    // The byte that broke the match may begin the next attempt.
    m_requests->backToMark();
    m_offset = 0;
    m_matched = 0;
    if (c == m_head[0])
      advance(out);
  }
  return out;
}

std::optional<ReplayScript::Reply> ReplayScript::takeReply() {
  while (const RecordEntry *r = m_replies->at()) {
    if (r->side == Side::Device) {
      // Only reached past the application's bytes of a completed step.
      Reply reply{scaled(r->time - m_previous), r->bytes};
      m_previous = r->time;
      m_afterApp = false;
      m_replies->next();
      return reply;
    }
    const qint64 step = m_afterApp ? m_replyStep : m_replyStep + 1;
    if (step > m_completed)
      return std::nullopt;
    m_replyStep = step;
    m_afterApp = true;
    m_previous = r->time;
    m_replies->next();
  }
  return std::nullopt;
}
