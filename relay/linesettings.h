#pragma once

#include <QString>

#include <optional>

// The line settings of one open, read from and printed as a settings string
// such as "9600,N,8,1" or "19200,E,7,1.5": the parity by its letter (N, O,
// E, M, S), the stop bits as 1, 1.5 or 2.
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
  // The same with the trailing parts left out as they may be on a command
  // line ("19200", "19200,E"): what is missing is N, 8 and 1.
  static std::optional<LineSettings> parseLeading(const QString &settings);
  QString toString() const;
  // "1", "1.5", "2".
  static QString stopBitsText(StopBits stopBits);

  bool operator==(const LineSettings &) const = default;
};
