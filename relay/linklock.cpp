/*
 * Holds an exclusive, non-blocking flock on a hidden file beside a link and stores the link's
 * target as that file's whole content. recorded(), record() and remove() act only on the
 * descriptor a successful acquire() left open. stillAtPath() compares that descriptor with what
 * the path names now, so a file replaced or unlinked in the meantime is not taken for the lock.
 * release() closes the descriptor, which drops the flock, and leaves the file where it is.
 */
#include "linklock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kAttempts = 3;
constexpr qsizetype kRecordLimit = 4096;

QString errnoText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

LinkLock::LinkLock(const QString &linkPath) {
  const QFileInfo link(linkPath);
  // For "/dev/COM1" the lock file is "/dev/.COM1.lock".
  m_path = link.path() + "/." + link.fileName() + ".lock";
}

LinkLock::~LinkLock() {
  release();
}

void LinkLock::release() {
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
}

// Same device and inode for the held descriptor and for the name itself; lstat does not follow a
// link put at the path.
bool LinkLock::stillAtPath() const {
  struct stat held {
  }, there{};
  return ::fstat(m_fd, &held) == 0 && ::lstat(QFile::encodeName(m_path).constData(), &there) == 0 &&
         held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

bool LinkLock::acquire(bool create) {
  release();
  const QByteArray name = QFile::encodeName(m_path);
  // A file removed by its holder between our open and our flock is not the
  // lock any more: try again on what stands at the path now.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Never through a symbolic link, and never blocking on a FIFO put there.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    do {
      m_fd = ::open(name.constData(), flags, 0600);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
      m_error = m_path + ": " + errnoText();
      return false;
    }
    struct stat st {};
    // A directory, device or FIFO at the path is refused rather than locked.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      m_error = m_path + ": not a lock file";
      release();
      return false;
    }
    int rc;
    do {
      rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      // With LOCK_NB, EWOULDBLOCK means another open of the file holds the lock now.
      m_error = errno == EWOULDBLOCK ? m_path + ": held by a running program" : errnoText();
      release();
      return false;
    }
    if (stillAtPath())
      return true;
    release();
  }
  // Every attempt, three here, found another file at the path than the one it had opened.
  m_error = m_path + ": keeps changing";
  return false;
}

QString LinkLock::recorded() const {
  if (m_fd < 0)
    return QString();
  // At most 4096 bytes are read; a longer record comes back cut.
  QByteArray data(kRecordLimit, Qt::Uninitialized);
  ssize_t n;
  do {
    n = ::pread(m_fd, data.data(), size_t(data.size()), 0);
  } while (n < 0 && errno == EINTR);
  // A failed read and an empty file both answer an empty text, the same as no record.
  return n <= 0 ? QString() : QString::fromLocal8Bit(data.constData(), n);
}

bool LinkLock::record(const QString &target) {
  const QByteArray data = QFile::encodeName(target);
  // Truncating first keeps a shorter target from leaving the tail of a longer one behind it.
  if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0) {
    m_error = m_path + ": " + errnoText();
    return false;
  }
  qsizetype done = 0;
  while (done < data.size()) {
    // Written at an explicit offset, so a short write carries on where it stopped.
    const ssize_t n = ::pwrite(m_fd, data.constData() + done, size_t(data.size() - done), done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      m_error = m_path + ": " + errnoText();
      return false;
    }
    done += n;
  }
  return true;
}

void LinkLock::remove() {
  // Unlinked only while the path still names the file we hold, so a lock file made anew by another
  // run is left alone.
  if (m_fd >= 0 && stillAtPath())
    ::unlink(QFile::encodeName(m_path).constData());
  release();
}
