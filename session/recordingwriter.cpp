#include "recordingwriter.h"

#include "epochclock.h"
#include "recordformat.h"

#include <QFile>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

RecordingWriter::RecordingWriter(QObject *parent) : QObject(parent) {
  m_flushTimer.setSingleShot(true);
  m_flushTimer.setInterval(kFlushIntervalMs);
  connect(&m_flushTimer, &QTimer::timeout, this, &RecordingWriter::flush);
}

RecordingWriter::~RecordingWriter() {
  stop();
}

bool RecordingWriter::start(const QString &path, const Header &header, qint64 time) {
  stop();
  m_error.clear();
  m_path = path;
  m_written = 0;
  const QByteArray name = QFile::encodeName(path);
  // Not blocking on open, so a FIFO at the path cannot hold the caller;
  // only a regular file is kept.
  int fd;
  do {
    fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    m_error = "cannot record to " + path + ": " + systemReason(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    m_error = "cannot record to " + path + ": " +
              (S_ISREG(info.st_mode) ? systemReason(error) : QString("not a regular file"));
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m_fd = fd;
  m_lastTime = time;
  const QJsonObject fields{
      {"program", "ostrel-monitor"},
      {"version", header.version},
      {"ports", QJsonObject{{"device", header.devicePort}, {"virtual", header.virtualPort}}},
      {"settings", header.settings}};
  append(RecordFormat::header(time, fields));
  flush(); // the file says what it is from the start
  return isOn();
}

void RecordingWriter::writeData(Side from, const QByteArray &bytes, qint64 time) {
  if (!isOn())
    return;
  const bool first = m_buffer.isEmpty();
  RecordFormat::appendData(m_buffer, inOrder(time), from, bytes);
  appended(first);
}

void RecordingWriter::writeEvent(const RelayEvent &event) {
  if (isOn())
    append(RecordFormat::event(event, inOrder(event.time())));
}

void RecordingWriter::stop() {
  if (!isOn())
    return;
  append(RecordFormat::end(inOrder(EpochClock::nowMicros())));
  flush();
  closeFile();
}

qint64 RecordingWriter::inOrder(qint64 time) {
  m_lastTime = qMax(m_lastTime, time);
  return m_lastTime;
}

void RecordingWriter::append(const QByteArray &line) {
  const bool first = m_buffer.isEmpty();
  m_buffer.append(line);
  appended(first);
}

void RecordingWriter::appended(bool first) {
  if (first)
    m_flushTimer.start();
  if (m_buffer.size() >= kFlushBytes)
    flush();
}

void RecordingWriter::flush() {
  m_flushTimer.stop();
  qint64 done = 0;
  while (isOn() && done < m_buffer.size()) {
    const ssize_t n = ::write(m_fd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      fail(n < 0 ? errno : ENOSPC, done);
      return;
    }
    done += n;
  }
  m_written += done;
  // The buffer keeps its memory for the next records.
  m_buffer.truncate(0);
}

// What went out of the buffer before the failure may end inside a line: the
// file is cut back to the last line end it holds.
void RecordingWriter::fail(int error, qint64 partial) {
  const qsizetype lastEnd = m_buffer.lastIndexOf('\n', partial - 1);
  const qint64 whole = m_written + (partial > 0 && lastEnd >= 0 ? lastEnd + 1 : 0);
  int cut;
  do {
    cut = ::ftruncate(m_fd, whole);
  } while (cut != 0 && errno == EINTR);
  m_written = whole;
  closeFile();
  m_error = "the recording to " + m_path + " ended: " + systemReason(error);
  emit failed(m_error);
}

void RecordingWriter::closeFile() {
  m_flushTimer.stop();
  m_buffer.clear();
  if (m_fd >= 0)
    ::close(m_fd); // no retry on EINTR: Linux has released the descriptor already
  m_fd = -1;
}
