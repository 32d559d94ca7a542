#include "replayscript.h"

ReplayScript::ReplayScript(const QList<RecordEntry> &records, double speed) : m_speed(speed) {
  // Gaps run from the data record before, or from the first record of all
  // for the first data, so a device that greets late still greets late.
  qint64 previous = records.isEmpty() ? 0 : records.first().time;
  for (const RecordEntry &r : records) {
    if (r.type != RecordEntry::Type::Data || r.bytes.isEmpty())
      continue;
    if (r.side == Side::Virtual) {
      if (m_steps.isEmpty() || !m_steps.back().replies.isEmpty())
        m_steps.append(Step{});
      m_steps.back().request.append(r.bytes);
    } else {
      QList<Reply> &replies = m_steps.isEmpty() ? m_opening : m_steps.back().replies;
      replies.append(Reply{scaled(r.time - previous), r.bytes});
    }
    previous = r.time;
  }
}

qint64 ReplayScript::scaled(qint64 gapMicros) const {
  if (m_speed <= 0 || gapMicros <= 0)
    return 0;
  return qint64(double(gapMicros) / m_speed);
}

QList<ReplayScript::Reply> ReplayScript::opening() {
  return std::exchange(m_opening, {});
}

QByteArray ReplayScript::awaited() const {
  return finished() ? QByteArray() : m_steps[m_step].request.mid(m_matched);
}

void ReplayScript::completeStep(Outcome &out) {
  out.replies.append(m_steps[m_step].replies);
  ++m_step;
  m_matched = 0;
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
    if (finished()) {
      if (!out.mismatch)
        out.mismatch = Mismatch{front(appBytes, i, kMaxShownBytes), {}};
      break;
    }
    const QByteArray &want = m_steps[m_step].request;
    if (c != want[m_matched]) {
      if (!out.mismatch) {
        const QByteArray came = want.left(m_matched) + front(appBytes, i, kMaxShownBytes);
        out.mismatch = Mismatch{came.left(kMaxShownBytes), want.left(kMaxShownBytes)};
      }
      // The byte that broke the match may begin the next attempt.
      m_matched = c == want[0] ? 1 : 0;
    } else {
      ++m_matched;
    }
    if (m_matched == want.size())
      completeStep(out);
  }
  return out;
}
