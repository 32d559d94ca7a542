#include "replayscript.h"

#include <QStringList>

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
      m_speed(speed), m_path(path) {
  m_refusal = survey(path);
  if (m_refusal.isEmpty() && m_requests->open(path) && m_replies->open(path))
    m_previous = m_replies->firstTime();
  beginStep();
}

QString ReplayScript::error() const {
  if (!m_refusal.isEmpty())
    return m_refusal;
  return m_requests->error().isEmpty() ? m_replies->error() : m_requests->error();
}

namespace {

// The start of a line that is no recording, fit for a terminal: bytes
// outside printable ASCII as \xNN.
QString escaped(QByteArrayView bytes) {
  QString text;
  for (const char byte : bytes) {
    if (byte == '\\' || byte == '"')
      text += QLatin1Char('\\');
    if (byte >= 0x20 && byte < 0x7f)
      text += QLatin1Char(byte);
    else
      text += QStringLiteral("\\x%1").arg(uchar(byte), 2, 16, QChar('0'));
  }
  return text;
}

QString counted(qint64 count, const QString &what) {
  return QString::number(count) + ' ' + what + (count == 1 ? "" : "s");
}

QString headerMissing(const QString &path, const RecordingReader &reader) {
  const QByteArray line = reader.firstLine();
  if (!reader.firstLineRead())
    return path + ": no recording header in the first line (the file " +
           (reader.size() == 0 ? "is empty)" : "holds only blank lines)");
  const qsizetype shown = RecordingReader::kFirstLineBytes;
  return path + ": no recording header in the first line (read: \"" + escaped(line.left(shown)) +
         (line.size() > shown ? "\"...)" : "\")");
}

} // namespace

// Reads the whole file once, holding nothing of it: whether it is a
// recording at all, whether the device says anything in it, and how many
// lines will be passed over.
QString ReplayScript::survey(const QString &path) {
  RecordingReader reader;
  if (!reader.open(path))
    return reader.error();
  qint64 records = 0;
  bool devicePart = false;
  while (!reader.atEnd()) {
    const QList<RecordEntry> read = reader.read(RecordingReader::kReadBlock);
    // Bytes that are no recording are not read to their end.
    if (reader.firstLineRead() && !reader.hasHeader())
      return headerMissing(path, reader);
    records += read.size();
    for (const RecordEntry &e : read)
      devicePart = devicePart || (e.type == RecordEntry::Type::Data && e.side == Side::Device &&
                                  !e.bytes.isEmpty());
  }
  if (!reader.error().isEmpty())
    return reader.error();
  if (!reader.hasHeader())
    return headerMissing(path, reader);
  m_skipped = reader.skippedLines();
  m_firstProblem = reader.firstProblem();
  m_torn = reader.tornTail();
  if (!devicePart)
    return path + ": no record of the device's part (" + counted(records, "record") + " read, " +
           counted(m_skipped, "line") + " not understood)";
  return {};
}

QString ReplayScript::note() const {
  QStringList parts;
  if (m_skipped > 0)
    parts << counted(m_skipped, "line") +
                 " not understood passed over (the first: " + m_firstProblem + ")";
  if (m_torn)
    parts << "the last line, cut short, passed over";
  return parts.isEmpty() ? QString() : m_path + ": " + parts.join("; ");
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
