#pragma once

#include <QString>

#include <optional>

// The line settings of one open, read from a settings string such as
// "9600,N,8,1" or "19200,E,7,1.5".
struct LineSettings {
  // In the order of the parity codes that line-setting changes report
  // (0 none, 1 odd, 2 even, 3 mark, 4 space), which the parity names follow.
  enum class Parity { None, Odd, Even, Mark, Space };
  enum class StopBits { One, OneAndHalf, Two };

  qint32 baudRate = 9600;
  Parity parity = Parity::None;
  int dataBits = 8;
  StopBits stopBits = StopBits::One;

  // Anything that is not a positive whole baud rate, a known parity letter,
  // 4..8 data bits or 1, 1.5, 2 stop bits is refused, so the open fails.
  static std::optional<LineSettings> parse(const QString &settings);
  static QString build(const QString &baud, const QString &parity, const QString &dataBits,
                       const QString &stopBits);
};
