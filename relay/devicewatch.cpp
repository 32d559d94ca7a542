/*
 * Waits for a path to exist by putting an inotify watch on the deepest existing folder on the way
 * to it, and emits appeared once the path exists. watch starts a non-blocking inotify descriptor
 * with a socket notifier and calls arm to choose the folder and the child name awaited in it.
 * onEvents reads the events, arms again, possibly one folder deeper now that one came, and checks
 * the path itself. watch always calls stop first, so one path is watched at a time.
 */
#include "devicewatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// IN_ATTRIB reports a mode change, and IN_ONLYDIR makes adding the watch fail on anything but a
// folder.
constexpr uint32_t kMask =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QString errnoText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

DeviceWatch::DeviceWatch(QObject *parent) : QObject(parent) {}

DeviceWatch::~DeviceWatch() {
  stop();
}

bool DeviceWatch::watch(const QString &path, QString *why) {
  stop();
  m_path = QDir::cleanPath(path);
  m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) {
    if (why)
      *why = errnoText();
    return false;
  }
  m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &DeviceWatch::onEvents);
  if (!arm(why)) {
    stop();
    return false;
  }
  return true;
}

void DeviceWatch::stop() {
  delete m_notifier;
  m_notifier = nullptr;
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = m_wd = -1;
  m_folder.clear();
  m_awaited.clear();
}

// Watches the deepest existing folder on the way to the path.
bool DeviceWatch::arm(QString *why) {
  QString folder = m_path;
  QString awaited;
  // For /dev/serial/by-id/x with /dev/serial missing, the loop ends at folder /dev with awaited
  // "serial".
  do {
    awaited = QFileInfo(folder).fileName();
    folder = QFileInfo(folder).path();
  } while (!QFileInfo(folder).isDir() && folder != "/" && folder != ".");
  // The same folder keeps its watch; only the name awaited in it moves.
  if (folder == m_folder && m_wd >= 0) {
    m_awaited = awaited;
    return true;
  }
  if (m_wd >= 0)
    ::inotify_rm_watch(m_fd, m_wd);
  m_wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kMask);
  if (m_wd < 0) {
    if (why)
      *why = errnoText();
    m_folder.clear();
    return false;
  }
  m_folder = folder;
  m_awaited = awaited;
  return true;
}

// Reads every waiting event; answers whether one concerned the way to the path.
bool DeviceWatch::drain() {
  alignas(inotify_event) char buffer[4096];
  bool relevant = false;
  for (;;) {
    // The descriptor is non-blocking, so reading goes on until no event is left.
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return relevant;
    // Each event is its header followed by ev->len bytes of name, padded with zeros.
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto *ev = reinterpret_cast<const inotify_event *>(buffer + at);
      const qsizetype nameLength = qsizetype(qstrnlen(ev->name, ev->len));
      const QString name =
          ev->len > 0 ? QFile::decodeName(QByteArray(ev->name, nameLength)) : QString();
      if (ev->wd == m_wd && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
        // The folder itself went: its watch is over, whatever comes there later.
        m_stale = true;
        relevant = true;
      } else if ((ev->mask & IN_Q_OVERFLOW) || (ev->wd == m_wd && name == m_awaited)) {
        relevant = true;
      }
      at += ssize_t(sizeof(inotify_event)) + ev->len;
    }
  }
}

void DeviceWatch::onEvents() {
  if (!drain())
    return;
  // The watched folder may have gone, or a missing one on the way come back.
  if (std::exchange(m_stale, false)) {
    ::inotify_rm_watch(m_fd, m_wd);
    m_wd = -1;
  }
  if (!arm(nullptr))
    m_wd = -1;
  // The path itself is checked, because a relevant event may only be a folder on the way.
  if (QFileInfo::exists(m_path))
    emit appeared();
}
