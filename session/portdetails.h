#pragma once

#include <QList>
#include <QString>

class QSerialPortInfo;

// What the host tells of one serial port, as its entry in a port list
// shows it: the device node and the description, manufacturer and serial
// number that Qt Serial Port reads from the system (any of them may be
// empty; a pseudo-terminal has none).
struct PortDetails {
  QString location; // the device node, /dev/ttyUSB0 say
  QString description;
  QString manufacturer;
  QString serialNumber;

  static PortDetails of(const QSerialPortInfo &info);
  // Every port the host has, as Qt Serial Port lists them.
  static QList<PortDetails> available();
  // The tooltip of a list entry: one line per field the port has, none for
  // a field it lacks; empty when it has none at all.
  static QString toolTip(const QString &description, const QString &manufacturer,
                         const QString &serialNumber);
  QString toolTip() const { return toolTip(description, manufacturer, serialNumber); }

  // The name under `byIdFolder` (/dev/serial/by-id) that leads to
  // `location`; empty when there is none.
  static QString byIdName(const QString &location,
                          const QString &byIdFolder = QStringLiteral("/dev/serial/by-id"));
  // One line of the port list a command line asks for: the device, its
  // by-id path, description, manufacturer and serial number, separated by
  // tabs, "-" for what the port does not have.
  QString listLine(const QString &byIdFolder = QStringLiteral("/dev/serial/by-id")) const;
};
