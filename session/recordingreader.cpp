#include "recordingreader.h"

#include "recordformat.h"

bool RecordingReader::open(const QString &path) {
  m_file.close();
  m_file.setFileName(path);
  m_size = m_position = 0;
  m_atEnd = true;
  m_partial.clear();
  m_overlong = m_torn = false;
  m_skipped = 0;
  m_first = true;
  m_header = {};
  m_problem.clear();
  m_error.clear();
  if (!m_file.open(QIODevice::ReadOnly)) {
    m_error = "cannot read " + path + ": " + m_file.errorString();
    return false;
  }
  m_size = m_file.size();
  m_atEnd = false;
  return true;
}

QList<RecordEntry> RecordingReader::read(qint64 maxBytes) {
  QList<RecordEntry> out;
  qint64 taken = 0;
  while (!m_atEnd && (taken == 0 || taken < maxBytes)) {
    const QByteArray block = m_file.read(kReadBlock);
    if (block.isEmpty()) {
      if (!m_file.atEnd() && m_file.error() != QFileDevice::NoError)
        m_error = "cannot read " + m_file.fileName() + ": " + m_file.errorString();
      finish(out);
      break;
    }
    taken += block.size();
    m_position += block.size();
    splitBlock(block, out);
  }
  return out;
}

void RecordingReader::splitBlock(const QByteArray &block, QList<RecordEntry> &out) {
  qsizetype from = 0;
  while (from < block.size()) {
    const qsizetype end = block.indexOf('\n', from);
    const QByteArrayView piece =
        QByteArrayView(block).sliced(from, (end < 0 ? block.size() : end) - from);
    if (end < 0) {
      // The line goes on in the next block; only a bounded start of it is kept.
      if (!m_overlong && m_partial.size() + piece.size() > kMaxLineBytes) {
        m_overlong = true;
        m_partial.clear();
      }
      if (!m_overlong)
        m_partial.append(piece);
      return;
    }
    if (m_overlong || m_partial.size() + piece.size() > kMaxLineBytes) {
      m_overlong = false;
      m_partial.clear();
      ++m_skipped;
      if (m_problem.isEmpty())
        m_problem = "a line longer than " + QString::number(kMaxLineBytes) + " bytes";
    } else if (m_partial.isEmpty()) {
      takeLine(piece, out);
    } else {
      m_partial.append(piece);
      takeLine(m_partial, out);
      m_partial.clear();
    }
    from = end + 1;
  }
}

void RecordingReader::takeLine(QByteArrayView line, QList<RecordEntry> &out) {
  if (line.trimmed().isEmpty())
    return;
  QString why;
  auto entry = RecordFormat::decode(line, &why);
  if (!entry) {
    ++m_skipped;
    if (m_problem.isEmpty())
      m_problem = why;
    return;
  }
  if (entry->type == RecordEntry::Type::Header && m_first)
    m_header = entry->header;
  m_first = false;
  out.append(std::move(*entry));
}

void RecordingReader::finish(QList<RecordEntry> &out) {
  m_atEnd = true;
  if (m_overlong || m_partial.isEmpty())
    return;
  const int before = m_skipped;
  const QString problem = m_problem;
  takeLine(m_partial, out);
  m_partial.clear();
  if (m_skipped > before) {
    // Cut short while it was written: not a bad line.
    --m_skipped;
    m_problem = problem;
    m_torn = true;
  }
}

QList<RecordEntry> RecordingReader::readAll(const QString &path, QString *error) {
  RecordingReader reader;
  QList<RecordEntry> all;
  if (!reader.open(path)) {
    if (error)
      *error = reader.error();
    return all;
  }
  while (!reader.atEnd())
    all.append(reader.read(16 * kReadBlock));
  if (error)
    *error = reader.error();
  return all;
}
