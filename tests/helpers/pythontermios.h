#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// An application on a tty as classic programs are written: Python's termios
// and os modules open the path, change the settings and read them back.
class PythonTermios {
public:
  // `speed` names a termios constant ("B0", "B19200") or is empty to keep the
  // rate; `set` and `clear` name c_cflag bits (CSTOPB, PARENB, PARODD,
  // CMSPAR). Answers the output speed read back afterwards by its constant's
  // name ("B9600"), or its number when no constant has it; nullopt when the
  // script failed.
  static std::optional<QString> apply(const QString &path, const QString &speed = {},
                                      const QStringList &set = {}, const QStringList &clear = {});
};
