#include "capturefile.h"

#include "foldernames.h"

#include <QFile>

#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kCrLf("\r\n");
const QByteArray kRule(48, '-');

QByteArray dateAndTime(const QDateTime &now) {
  return now.toString(QStringLiteral("dd/MM/yyyy")).toLatin1() +
         "  TIME: " + now.toString(QStringLiteral("HH:mm:ss")).toLatin1();
}

} // namespace

CaptureFile::CaptureFile(QString directory) : m_directory(std::move(directory)) {}

CaptureFile::~CaptureFile() = default;

bool CaptureFile::isPlain(const QString &name) {
  return name.toUpper().contains(QLatin1String("[PLAIN]"));
}

bool CaptureFile::isUsableName(const QString &name) {
  return !name.trimmed().isEmpty() && FolderNames::staysInFolder(name);
}

QString CaptureFile::pathFor(const QString &name) const {
  return m_directory + name + QStringLiteral(".TXT");
}

std::unique_ptr<QFile> CaptureFile::openForAppend(const QString &path, bool replace) {
  // A symbolic link at the path (planted, or left over) is never followed:
  // the capture writes only to a regular file inside the directory. Not
  // blocking, so that a FIFO of that name cannot hold the program.
  const QByteArray native = QFile::encodeName(path);
  const int fd =
      ::open(native.constData(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    m_error = path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    return nullptr;
  }
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Held by another running monitor (or another capture of this one): it
  // is neither truncated nor written into.
  int locked = -1;
  if (regular) {
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
  }
  if (!regular || locked != 0 || (replace && ::ftruncate(fd, 0) != 0)) {
    m_error = path + ": " +
              (!regular ? QStringLiteral("not a regular file")
               : locked != 0 && errno == EWOULDBLOCK
                   ? QStringLiteral("another running monitor is writing it")
                   : QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return nullptr;
  }
  // Unbuffered: every chunk goes to the kernel at once, so a crash loses
  // nothing that was already shown.
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                  QFileDevice::AutoCloseHandle)) {
    m_error = path + ": " + file->errorString();
    ::close(fd);
    return nullptr;
  }
  m_size = replace ? 0 : info.st_size;
  return file;
}

void CaptureFile::startStream(int fd, const QString &settings, const QDateTime &now) {
  m_file.reset();
  m_error.clear();
  m_failed = false;
  m_running = true;
  m_stream = true;
  m_path = QStringLiteral("standard output");
  m_size = 0;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  auto file = std::make_unique<QFile>();
  if (copy < 0 || !file->open(copy, QIODevice::WriteOnly | QIODevice::Unbuffered,
                              QFileDevice::AutoCloseHandle)) {
    m_error = m_path + ": " +
              (copy < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file->errorString());
    if (copy >= 0)
      ::close(copy);
    m_path.clear();
    return;
  }
  m_file = std::move(file);
  write("CONFIG: " + settings.toLatin1() + lineEnd() + "  DATE: " + dateAndTime(now) + lineEnd() +
        kRule + lineEnd());
}

QByteArray CaptureFile::lineEnd() const {
  return m_stream ? QByteArrayLiteral("\n") : kCrLf;
}

void CaptureFile::write(const QByteArray &bytes) {
  if (!m_file)
    return;
  const int fd = m_file->handle();
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return failWrite(n < 0 ? errno : ENOSPC);
    done += n;
  }
  m_size += done;
}

// What went of the failed write is cut away, so the file ends after the last
// whole line; the capture then ends without a trailer (there is no room for it).
void CaptureFile::failWrite(int error) {
  m_error = m_path + ": " + QString::fromLocal8Bit(std::strerror(error));
  // A stream keeps what it was given; a reader has taken it already.
  if (!m_stream && ::ftruncate(m_file->handle(), m_size) != 0)
    m_error +=
        " (the last line could not be cut away: " + QString::fromLocal8Bit(std::strerror(errno)) +
        ")";
  m_file.reset();
  m_path.clear();
  m_running = false;
  m_failed = true;
}

void CaptureFile::start(const QString &name, const QString &settings, const QDateTime &now) {
  m_file.reset();
  m_path.clear();
  m_error.clear();
  m_failed = false;
  m_running = true;
  m_stream = false;
  if (!isUsableName(name))
    return;
  const QString path = pathFor(name);
  const bool plain = isPlain(name);
  // A tagged capture replaces what stands there: a link itself (never its
  // target), a file only once it is known that nobody writes it.
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (!plain && ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode))
    ::unlink(native.constData());
  m_file = openForAppend(path, !plain);
  if (m_file)
    m_path = path;
  if (plain)
    return;
  write("CONFIG: " + settings.toLatin1() + kCrLf + "  DATE: " + dateAndTime(now) + kCrLf + kRule +
        kCrLf);
}

void CaptureFile::writeChunk(const QString &name, int noEcr, const QByteArray &displayText) {
  if (!m_file)
    return;
  QByteArray line;
  line.reserve(displayText.size() + 5);
  line.append(noEcr == 0 ? "RX:" : "TX:");
  line.append(displayText);
  if (isPlain(name)) {
    line.replace("RX:", "");
    line.replace("TX:", "");
  } else {
    line.append(lineEnd());
  }
  write(line);
}

void CaptureFile::commit(const QString &name) {
  if (!m_running || m_stream || !isUsableName(name))
    return;
  const QString path = pathFor(name);
  // The file already written is kept as it is: a second lock on it would
  // be refused, as if another monitor held it.
  struct stat now {
  }, there{};
  if (m_file && path == m_path && ::fstat(m_file->handle(), &now) == 0 &&
      ::stat(QFile::encodeName(path).constData(), &there) == 0 && now.st_dev == there.st_dev &&
      now.st_ino == there.st_ino)
    return;
  std::unique_ptr<QFile> next = openForAppend(path, false);
  if (next) {
    m_file = std::move(next); // the old file closes only now
    m_path = path;
  }
}

void CaptureFile::close(const QDateTime &now) {
  write("[END CAPTURE] DATE: " + dateAndTime(now) + lineEnd() + kRule + lineEnd());
  m_file.reset();
  m_path.clear();
  m_running = false;
}

bool CaptureFile::isOpen() const {
  return m_file != nullptr;
}

QString CaptureFile::openPath() const {
  return m_file ? m_path : QString();
}
