#pragma once

#include <QString>

// A real file system that fills up: a small tmpfs mounted over a folder of
// the test's, taken away again when this object goes. Mounting needs root
// (or CAP_SYS_ADMIN); without it mount() answers false and the test skips.
class SmallDisk {
public:
  SmallDisk() = default;
  SmallDisk(const SmallDisk &) = delete;
  ~SmallDisk();

  // Read-only: nothing at all can be made in the folder, root or not.
  bool mount(const QString &folder, qint64 bytes, bool readOnly = false);
  QString error() const { return m_error; }

private:
  QString m_folder;
  QString m_error;
};
