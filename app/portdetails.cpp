/*
 * Reads what Qt's serial port info reports for each port and turns a port's descriptive fields
 * into tooltip text.
 */
#include "portdetails.h"

#include <QSerialPortInfo>

PortDetails PortDetails::of(const QSerialPortInfo &info) {
  return {info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()};
}

QList<PortDetails> PortDetails::available() {
  QList<PortDetails> all;
  for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
    all.append(of(info));
  return all;
}

QString PortDetails::toolTip(const QString &description, const QString &manufacturer,
                             const QString &serialNumber) {
  // Only non-blank fields give a line, and all blank gives an empty tip; a description of " USB "
  // alone gives "Description: USB".
  QStringList lines;
  // Blank fields come from drivers that fill them with spaces: nothing to tell.
  if (!description.trimmed().isEmpty())
    lines.append("Description: " + description.trimmed());
  if (!manufacturer.trimmed().isEmpty())
    lines.append("Manufacturer: " + manufacturer.trimmed());
  if (!serialNumber.trimmed().isEmpty())
    lines.append("Serial number: " + serialNumber.trimmed());
  return lines.join('\n');
}
