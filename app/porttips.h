#pragma once

#include "moniteur.h"

#include "portdetails.h"

#include <QList>
#include <QObject>

class QComboBox;
class Relay;

// Tooltips that tell where the port boxes lead: each entry of a port list
// tells what the host knows of that port, the device box its full device
// path (the box has room for the tail only), and the virtual box the full
// path of the link an application is to open.
class PortTips : public QObject {
  Q_OBJECT
public:
  PortTips(const Moniteur::PortParts &boxes, Relay *relay, QObject *parent = nullptr);

  // The device node a device box text names: a path as it is, "COMn" by the
  // fixed table; empty when it names none.
  static QString devicePath(const QString &boxText);
  // Gives each "COMn" entry of the box the tooltip of its port among `ports`.
  static void tipEntries(QComboBox *box, const QList<PortDetails> &ports);

  void showDevicePath();
  void showVirtualLink();

private:
  Moniteur::PortParts m_parts;
  Relay *m_relay;
};
