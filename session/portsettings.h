#pragma once

#include "linesettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// The ports and line settings of a session: the device port's address (a
// COMn name, a path, or rfc2217://HOST:PORT), the virtual port's name, and
// the line settings. The line settings are kept as the texts that the boxes
// show and configuration files hold, since a rate typed by hand that no
// device takes is shown, opened (and refused) and saved as typed; line()
// reads them as typed values, and setLine() writes typed values in.
struct PortSettings {
  QString baud = QStringLiteral("9600");
  QString parity = QStringLiteral("None");
  QString dataBits = QStringLiteral("8");
  QString stopBits = QStringLiteral("1");
  QString device = QStringLiteral("COM2");
  QString virtualPort = QStringLiteral("COM1");

  // "9600,N,8,1" and the like, as a side is opened with and a capture's
  // header tells: the one place the texts are joined.
  QString settingsString() const;
  // Empty when a text is not a valid setting.
  std::optional<LineSettings> line() const;
  void setLine(const LineSettings &line);

  // In the configuration file's order: baud, parity, data bits, stop bits,
  // device port, virtual port.
  QStringList toFields() const;
  // The configuration's fields, in file order, as far as it has them.
  void applyFields(const QStringList &fields);
  // The application's rate: false for zero, a hang-up and no rate, and for
  // the rate already held; nothing changes then.
  bool mirrorBaudRate(int baudRate);
  // The codes the relay reports (stop bits 0..2, parity 0..4, data bits
  // 4..8); any other leaves its field as it is, since the kernel hides
  // parity and data bits on a pseudo-terminal and reports -1.
  void mirrorLineSettings(int stopBits, int parity, int dataBits);

  // "1", "1.5", "2" for the codes 0..2; empty for any other.
  static QString stopBitsText(int code);

  bool operator==(const PortSettings &) const = default;
};
