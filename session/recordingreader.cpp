/*
 * Opens only regular files without blocking, then reads them in kReadBlock blocks. Each block is
 * split at line ends, and every complete non-blank line is decoded through RecordFormat into a
 * RecordEntry. A line that runs across blocks collects in m_partial up to kMaxLineBytes; past
 * that, m_overlong drops its bytes up to the line end, and the line counts as one skipped line.
 * open() resets all state. read() calls finish() at end of file, which tries the unterminated last
 * line and counts its failure as a torn tail, not a skipped line.
 */
#include "recordingreader.h"

#include "recordformat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString kindOf(mode_t mode) {
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a file";
}

// Not blocking on open, so a FIFO with no writer cannot hold the caller
// before it is known for what it is.
int openRegular(const QString &path, QString *error) {
  int fd;
  // Retried when a signal interrupts the call.
  do {
    fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    return -1;
  }
  struct stat info {};
  // Anything but a regular file is refused here, before a single byte is read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // Saved at once, since building the message and close() may change errno.
    const int why = errno;
    *error = "cannot read " + path + ": " +
             (S_ISREG(info.st_mode) ? QString::fromLocal8Bit(std::strerror(why))
                                    : "not a regular file but " + kindOf(info.st_mode));
    ::close(fd);
    return -1;
  }
  return fd;
}

} // namespace

bool RecordingReader::open(const QString &path) {
  m_file.close();
  m_path = path;
  m_size = m_position = 0;
  m_atEnd = true;
  m_partial.clear();
  m_overlong = m_torn = false;
  m_skipped = 0;
  m_first = true;
  m_firstLine.clear();
  m_ended = m_hasHeader = false;
  m_header = {};
  m_problem.clear();
  m_error.clear();
  const int fd = openRegular(path, &m_error);
  if (fd < 0)
    return false;
  // With AutoCloseHandle, QFile closes the descriptor on its own close(); on failure it is closed
  // here.
  if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    m_error = "cannot read " + path + ": " + m_file.errorString();
    ::close(fd);
    return false;
  }
  m_size = m_file.size();
  m_atEnd = false;
  return true;
}

QList<RecordEntry> RecordingReader::read(qint64 maxBytes) {
  QList<RecordEntry> out;
  qint64 taken = 0;
  // taken == 0 forces at least one block, so reading goes on even for maxBytes of zero. With
  // maxBytes of 300 KiB, two 256 KiB blocks are read.
  while (!m_atEnd && (taken == 0 || taken < maxBytes)) {
    const QByteArray block = m_file.read(kReadBlock);
    if (block.isEmpty()) {
      // An empty read at end of file is normal; only an empty read before the end with a device
      // error sets m_error.
      if (!m_file.atEnd() && m_file.error() != QFileDevice::NoError)
        m_error = "cannot read " + m_path + ": " + m_file.errorString();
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
        noteFirstLine(m_partial, piece);
        m_overlong = true;
        m_partial.clear();
      }
      if (!m_overlong)
        m_partial.append(piece);
      return;
    }
    // An overlong line is counted once, when its line end finally arrives.
    if (m_overlong || m_partial.size() + piece.size() > kMaxLineBytes) {
      noteFirstLine(m_partial, piece);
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

// Once per file: what the first line that is not blank starts with.
void RecordingReader::noteFirstLine(QByteArrayView start, QByteArrayView more) {
  if (!m_first)
    return;
  m_first = false;
  // One byte beyond kFirstLineBytes is kept, so callers can tell that the line was longer.
  m_firstLine = start.first(qMin(start.size(), kFirstLineBytes + 1)).toByteArray();
  m_firstLine += more.first(qMin(more.size(), kFirstLineBytes + 1 - m_firstLine.size()));
}

void RecordingReader::takeLine(QByteArrayView line, QList<RecordEntry> &out) {
  // Blank lines give no entry and are not taken as the first line.
  if (line.trimmed().isEmpty())
    return;
  // Read before noteFirstLine clears m_first, so a header counts only when it is the first
  // non-blank line.
  const bool first = m_first;
  noteFirstLine(line);
  QString why;
  auto entry = RecordFormat::decode(line, &why);
  if (!entry) {
    if (RecordFormat::decodeEnd(line)) {
      m_ended = true;
      return;
    }
    ++m_skipped;
    if (m_problem.isEmpty())
      m_problem = why;
    return;
  }
  if (entry->type == RecordEntry::Type::Header && first) {
    m_hasHeader = true;
    m_header = entry->header;
  }
  // A record after an end record means the end did not close the file.
  m_ended = false;
  out.append(std::move(*entry));
}

void RecordingReader::finish(QList<RecordEntry> &out) {
  m_atEnd = true;
  // An overlong unterminated tail has nothing held to decode.
  if (m_overlong || m_partial.isEmpty())
    return;
  // Saved so that a failed tail can be taken back out of the skip count and the first problem.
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
  // Reads 16 blocks per call until the end of the file.
  while (!reader.atEnd())
    all.append(reader.read(16 * kReadBlock));
  if (error)
    *error = reader.error();
  return all;
}
