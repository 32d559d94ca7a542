/*
 * Mounts a size-limited tmpfs over a test folder and unmounts it when the object goes. The folder
 * is remembered only after a successful mount, so otherwise the destructor touches nothing.
 */
#include "smalldisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

SmallDisk::~SmallDisk() {
  // Detached: a descriptor still open on it must not keep the mount.
  if (!m_folder.isEmpty())
    ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool SmallDisk::mount(const QString &folder, qint64 bytes, bool readOnly) {
  const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
  if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs",
              MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), options.constData()) != 0) {
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  m_folder = folder;
  return true;
}
