#pragma once

#include "moniteur.h"

#include <QObject>

class QCheckBox;
class Relay;

// The modem-line boxes. The device side's DTR and RTS boxes set the lines of
// the device port; a refusal (a closed port, or a pseudo-terminal, which has
// no modem lines) is ignored and the box keeps its new state. The virtual
// side's DSR and CTS boxes set nothing: its pseudo-terminal has no lines.
class ModemLines : public QObject {
  Q_OBJECT
public:
  ModemLines(const Moniteur::ModemParts &parts, Relay *relay, QObject *parent = nullptr);

  void dtrClicked();
  void rtsClicked();

private:
  static bool asserted(const QCheckBox *box);

  Moniteur::ModemParts m_parts;
  Relay *m_relay;
};
