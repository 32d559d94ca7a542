#pragma once

#include "ttyspeed.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// The baud rate a tty is set to now, looked at from outside the program; -1
// when it cannot be opened. Only for tests that link the relay.
inline int speedOf(const QString &path) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int speed = fd >= 0 ? TtySpeed::read(fd) : -1;
  if (fd >= 0)
    ::close(fd);
  return speed;
}
