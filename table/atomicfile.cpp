#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 &failAfterBytes() {
  static qint64 bytes = -1;
  return bytes;
}

int openExclusive(const QByteArray &path, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

QByteArray directoryOf(const QByteArray &target) {
  return QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
}

// A fresh file in the target's directory, under a short name of its own so
// that a long target name cannot push it past the file system's limit. The
// kernel applies the umask to the mode.
int createTemporary(const QByteArray &target, QByteArray &tempPath) {
  static unsigned counter = 0;
  const QByteArray prefix =
      directoryOf(target) + "/.ostrel-save-" + QByteArray::number(qint64(::getpid())) + '-';
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = prefix + QByteArray::number(++counter) + ".tmp";
    const int fd = openExclusive(tempPath, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

bool writeAll(int fd, const QByteArray &content) {
  qint64 limit = content.size();
  const bool failing = failAfterBytes() >= 0 && failAfterBytes() < limit;
  if (failing)
    limit = failAfterBytes();
  const char *data = content.constData();
  qint64 done = 0;
  while (done < limit) {
    const ssize_t n = ::write(fd, data + done, size_t(limit - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += n;
  }
  return !failing;
}

bool syncFd(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

// Keeps the old file's permission bits on its replacement.
void copyMode(const QByteArray &from, int fd) {
  struct stat st;
  if (::lstat(from.constData(), &st) == 0 && S_ISREG(st.st_mode))
    ::fchmod(fd, st.st_mode & 07777);
}

// Makes the rename itself durable; the new file is in place either way.
void syncDirectory(const QByteArray &target) {
  const int fd = ::open(directoryOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  syncFd(fd);
  ::close(fd);
}

} // namespace

bool AtomicFile::write(const QString &path, const QByteArray &content) {
  if (path.isEmpty())
    return false;
  const QByteArray target = QFile::encodeName(path);
  QByteArray tempPath;
  const int fd = createTemporary(target, tempPath);
  if (fd < 0)
    return false;
  copyMode(target, fd);
  bool ok = writeAll(fd, content) && syncFd(fd);
  // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tempPath.constData(), target.constData()) == 0;
  if (!ok) {
    ::unlink(tempPath.constData());
    return false;
  }
  syncDirectory(target);
  return true;
}

void AtomicFile::setFailAfterBytesForTest(qint64 bytes) {
  failAfterBytes() = bytes;
}
