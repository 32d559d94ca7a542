/*
 * Turns clicks on the device side's DTR and RTS boxes into relay commands that set each line from
 * its box's checked state.
 */
#include "modemlines.h"

#include "relay.h"

#include <QCheckBox>

ModemLines::ModemLines(const Moniteur::ModemParts &parts, Relay *relay, QObject *parent)
    : QObject(parent), m_parts(parts), m_relay(relay) {
  // clicked comes only from the user, not from setChecked, so the program setting a box sends
  // nothing.
  connect(m_parts.SW_DTR_COM, &QCheckBox::clicked, this, &ModemLines::dtrClicked);
  connect(m_parts.SW_RTS_COM, &QCheckBox::clicked, this, &ModemLines::rtsClicked);
}

// Only a fully checked box asserts the line; unchecked and greyed drop it.
bool ModemLines::asserted(const QCheckBox *box) {
  return box->checkState() == Qt::Checked;
}

void ModemLines::dtrClicked() {
  m_relay->command(&RelayEngine::setDtr, asserted(m_parts.SW_DTR_COM));
}

void ModemLines::rtsClicked() {
  m_relay->command(&RelayEngine::setRts, asserted(m_parts.SW_RTS_COM));
}
