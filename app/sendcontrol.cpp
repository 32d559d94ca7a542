#include "sendcontrol.h"

#include "analyse.h"
#include "codepage.h"
#include "comm.h"
#include "moniteur.h"
#include "relayengine.h"
#include "sendcomposer.h"

#include <QLineEdit>
#include <QPushButton>

SendControl::SendControl(Analyse *top) : QObject(top), m_top(top) {
  Moniteur *m = top->moniteur();
  for (int side = 0; side < 2; ++side)
    connect(m->SEND[side], &QPushButton::clicked, this, [this, side] { sendClicked(side); });
}

void SendControl::sendClicked(int side) {
  RelayEngine *engine = m_top->engine();
  // A side in error, or whose application closed the port, takes nothing.
  if (engine->status(side).isRed())
    return;
  const QString text = m_top->moniteur()->TXT_SEND->text();
  if (text.isEmpty())
    return;
  const QByteArray composed = SendComposer::compose(CodePage::toBytes(text));
  (side == 0 ? engine->COMM() : engine->VSPort())->Output(composed);
  m_top->SHOW_NO(side, composed);
}
