#pragma once

#include <QString>
#include <QStringList>

// The six port and line settings as the boxes of the monitor window hold
// them, for a start that has no boxes: their texts at start, a configuration
// laid over them, and the application's own settings mirrored into them.
struct PortFields {
  QString baud = QStringLiteral("9600");
  QString parity = QStringLiteral("None");
  QString dataBits = QStringLiteral("8");
  QString stopBits = QStringLiteral("1");
  QString device = QStringLiteral("COM2");
  QString virtualPort = QStringLiteral("COM1");

  // "9600,N,8,1" and the like, as the relay opens a side with.
  QString settings() const;
  // In the configuration file's order: baud, parity, data bits, stop bits,
  // device port, virtual port.
  QStringList toList() const;
  // The configuration's fields, in file order, as far as it has them.
  void apply(const QStringList &fields);
  // Zero is a hang-up, not a rate: false, and nothing changes.
  bool mirrorBaudRate(int baudRate);
  // Codes outside the known ones leave their field as it is.
  void mirrorLineSettings(int stopBits, int parity, int dataBits);

  // "1", "1.5", "2" for the codes 0..2; empty for any other.
  static QString stopBitsText(int code);
};
