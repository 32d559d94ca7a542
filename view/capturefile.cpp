#include "capturefile.h"

#include "foldernames.h"

#include <QFile>

#include <utility>

#include <fcntl.h>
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

std::unique_ptr<QFile> CaptureFile::openForAppend(const QString &path) const {
  // A symbolic link at the path (planted, or left over) is never followed:
  // the capture writes only to a regular file inside the directory. Not
  // blocking, so that a FIFO of that name cannot hold the program.
  const QByteArray native = QFile::encodeName(path);
  const int fd =
      ::open(native.constData(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Unbuffered: every chunk goes to the kernel at once, so a crash loses
  // nothing that was already shown.
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                  QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return nullptr;
  }
  return file;
}

void CaptureFile::write(const QByteArray &bytes) {
  if (m_file)
    m_file->write(bytes);
}

void CaptureFile::start(const QString &name, const QString &settings, const QDateTime &now) {
  m_file.reset();
  m_path.clear();
  m_running = true;
  if (!isUsableName(name))
    return;
  const QString path = pathFor(name);
  const bool plain = isPlain(name);
  if (!plain)
    QFile::remove(path);
  m_file = openForAppend(path);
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
    line.append(kCrLf);
  }
  write(line);
}

void CaptureFile::commit(const QString &name) {
  if (!m_running || !isUsableName(name))
    return;
  const QString path = pathFor(name);
  std::unique_ptr<QFile> next = openForAppend(path);
  if (next) {
    m_file = std::move(next); // the old file closes only now
    m_path = path;
  }
}

void CaptureFile::close(const QDateTime &now) {
  write("[END CAPTURE] DATE: " + dateAndTime(now) + kCrLf + kRule + kCrLf);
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
