#include "modemlines.h"

#include "analyse.h"
#include "moniteur.h"
#include "relay.h"

#include <QCheckBox>

ModemLines::ModemLines(Analyse *top) : QObject(top), m_top(top) {
  Moniteur *m = top->moniteur();
  connect(m->SW_DTR_COM, &QCheckBox::clicked, this, &ModemLines::dtrClicked);
  connect(m->SW_RTS_COM, &QCheckBox::clicked, this, &ModemLines::rtsClicked);
}

// Only a fully checked box asserts the line; unchecked and greyed drop it.
bool ModemLines::asserted(const QCheckBox *box) {
  return box->checkState() == Qt::Checked;
}

void ModemLines::dtrClicked() {
  m_top->relay()->setDtr(asserted(m_top->moniteur()->SW_DTR_COM));
}

void ModemLines::rtsClicked() {
  m_top->relay()->setRts(asserted(m_top->moniteur()->SW_RTS_COM));
}
