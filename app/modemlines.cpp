#include "modemlines.h"

#include "moniteur.h"
#include "relay.h"

#include <QCheckBox>

ModemLines::ModemLines(Moniteur *monitor, Relay *relay, QObject *parent)
    : QObject(parent), m_monitor(monitor), m_relay(relay) {
  Moniteur *m = monitor;
  connect(m->SW_DTR_COM, &QCheckBox::clicked, this, &ModemLines::dtrClicked);
  connect(m->SW_RTS_COM, &QCheckBox::clicked, this, &ModemLines::rtsClicked);
}

// Only a fully checked box asserts the line; unchecked and greyed drop it.
bool ModemLines::asserted(const QCheckBox *box) {
  return box->checkState() == Qt::Checked;
}

void ModemLines::dtrClicked() {
  m_relay->command(&RelayEngine::setDtr, asserted(m_monitor->SW_DTR_COM));
}

void ModemLines::rtsClicked() {
  m_relay->command(&RelayEngine::setRts, asserted(m_monitor->SW_RTS_COM));
}
