#include "capturefile.h"

#include <QFile>

#include <utility>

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
  return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/')) &&
         !name.contains(QChar(u'\0'));
}

QString CaptureFile::pathFor(const QString &name) const {
  return m_directory + name + QStringLiteral(".TXT");
}

std::unique_ptr<QFile> CaptureFile::openForAppend(const QString &path) const {
  // Unbuffered: every chunk goes to the kernel at once, so a crash loses
  // nothing that was already shown.
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
    return nullptr;
  return file;
}

void CaptureFile::write(const QByteArray &bytes) {
  if (m_file)
    m_file->write(bytes);
}

void CaptureFile::start(const QString &name, const QString &settings, const QDateTime &now) {
  m_file.reset();
  m_running = true;
  if (!isUsableName(name))
    return;
  const QString path = pathFor(name);
  const bool plain = isPlain(name);
  if (!plain)
    QFile::remove(path);
  m_file = openForAppend(path);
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
  std::unique_ptr<QFile> next = openForAppend(pathFor(name));
  if (next)
    m_file = std::move(next); // the old file closes only now
}

void CaptureFile::close(const QDateTime &now) {
  write("[END CAPTURE] DATE: " + dateAndTime(now) + kCrLf + kRule + kCrLf);
  m_file.reset();
  m_running = false;
}

bool CaptureFile::isOpen() const {
  return m_file != nullptr;
}

QString CaptureFile::openPath() const {
  return m_file ? m_file->fileName() : QString();
}
