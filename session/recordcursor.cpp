#include "recordcursor.h"

RecordCursor::RecordCursor(const QList<RecordEntry> &records) {
  take(records);
}

// Only data with bytes is replayed; the first record's time, whatever its
// kind, is where the recorded gaps count from.
void RecordCursor::take(const QList<RecordEntry> &records) {
  for (const RecordEntry &e : records) {
    if (!m_timeKnown) {
      m_firstTime = e.time;
      m_timeKnown = true;
    }
    if (e.type == RecordEntry::Type::Data && !e.bytes.isEmpty()) {
      m_window.append(e);
      m_held += cost(e);
    }
  }
}

bool RecordCursor::open(const QString &path) {
  m_path = path;
  m_window.clear();
  m_at = m_base = m_markNumber = m_held = 0;
  m_markAt = -1;
  m_firstTime = 0;
  m_timeKnown = false;
  m_error.clear();
  if (!m_reader.open(path)) {
    m_error = m_reader.error();
    return false;
  }
  // The first read tells the first record's time, and whether the file reads.
  readMore();
  return m_error.isEmpty();
}

const RecordEntry *RecordCursor::at(qsizetype ahead) {
  while (m_at + ahead >= m_window.size()) {
    if (!readMore())
      return nullptr;
  }
  return &m_window[m_at + ahead];
}

void RecordCursor::next() {
  if (at())
    ++m_at;
}

void RecordCursor::mark() {
  m_markAt = m_at;
  m_markNumber = m_base + m_at;
}

void RecordCursor::backToMark() {
  if (m_markAt >= 0) {
    m_at = m_markAt;
    return;
  }
  // The mark's records were let go: the file is read again up to it.
  if (!m_reader.open(m_path))
    m_error = m_reader.error();
  m_window.clear();
  m_base = m_at = m_held = 0;
  while (m_base + m_window.size() <= m_markNumber) {
    m_at = m_window.size();
    if (!readMore())
      break;
  }
  m_at = qMin<qsizetype>(m_markNumber - m_base, m_window.size());
  m_markAt = m_at;
}

bool RecordCursor::readMore() {
  if (m_path.isEmpty() || m_reader.atEnd())
    return false;
  dropPassed();
  const QList<RecordEntry> records = m_reader.read(RecordingReader::kReadBlock);
  if (m_error.isEmpty())
    m_error = m_reader.error();
  take(records);
  return true;
}

// Records before the current one go, except those since the mark while
// they fit within kKeepBytes.
void RecordCursor::dropPassed() {
  qint64 beforeMark = 0;
  if (m_markAt >= 0) {
    for (qsizetype i = 0; i < m_markAt; ++i)
      beforeMark += cost(m_window[i]);
    if (m_held - beforeMark > kKeepBytes)
      m_markAt = -1;
  }
  const qsizetype keep = m_markAt >= 0 ? m_markAt : m_at;
  for (qsizetype i = 0; i < keep; ++i)
    m_held -= cost(m_window[i]);
  m_window.remove(0, keep);
  m_base += keep;
  m_at -= keep;
  if (m_markAt >= 0)
    m_markAt -= keep;
}
