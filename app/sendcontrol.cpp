#include "sendcontrol.h"

#include "analyse.h"
#include "codepage.h"
#include "moniteur.h"
#include "relay.h"
#include "sendcomposer.h"

#include <QLineEdit>
#include <QPushButton>

SendControl::SendControl(Analyse *top) : QObject(top), m_top(top) {
  Moniteur *m = top->moniteur();
  for (int side = 0; side < 2; ++side)
    connect(m->SEND[side], &QPushButton::clicked, this, [this, side] { sendClicked(side); });
}

void SendControl::sendClicked(int side) {
  Moniteur *m = m_top->moniteur();
  // A side in error, or whose application closed the port, takes nothing.
  if (m->status(sideOf(side)).isRed())
    return;
  const QString text = m->TXT_SEND->text();
  if (text.isEmpty())
    return;
  const QByteArray composed = SendComposer::compose(CodePage::toBytes(text));
  m_top->relay()->send(sideOf(side), composed);
  m_top->SHOW_NO(side, composed);
}
