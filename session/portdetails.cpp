/*
 * Turns what Qt Serial Port reports of each port into a tooltip or a tab-separated list line. The
 * list line also finds the port's by-id alias by comparing canonical paths.
 */
#include "portdetails.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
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

QString PortDetails::byIdName(const QString &location, const QString &byIdFolder) {
  const QString target = QFileInfo(location).canonicalFilePath();
  // A node that cannot be resolved has an empty canonical path, and so does a broken link, so
  // going on would match the first broken link in the folder.
  if (target.isEmpty())
    return {};
  const QDir folder(byIdFolder);
  // Links are compared by where they finally lead, so a by-id link to ../../ttyUSB0 matches
  // /dev/ttyUSB0; when several match, the first in name order is returned.
  for (const QString &name : folder.entryList(QDir::System | QDir::Files, QDir::Name)) {
    const QString link = folder.filePath(name);
    if (QFileInfo(link).canonicalFilePath() == target)
      return link;
  }
  return {};
}

QString PortDetails::listLine(const QString &byIdFolder) const {
  QStringList fields = {location, byIdName(location, byIdFolder), description.trimmed(),
                        manufacturer.trimmed(), serialNumber.trimmed()};
  for (QString &field : fields) {
    // A tab or line end of a driver's would split the line for its reader.
    field.replace(QRegularExpression("[\\t\\r\\n]"), " ");
    // An empty field becomes "-", so no two tabs ever stand side by side in the line.
    if (field.isEmpty())
      field = QStringLiteral("-");
  }
  return fields.join('\t');
}
