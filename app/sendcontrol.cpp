/*
 * Both send buttons lead to one handler, told apart by the side captured with each; the typed text
 * is turned into bytes by the code page, composed, handed to the relay for that side and shown by
 * the pipeline as that side's traffic.
 */
#include "sendcontrol.h"

#include "codepage.h"
#include "relay.h"
#include "sendcomposer.h"
#include "trafficpipeline.h"

#include <QLineEdit>
#include <QPushButton>

SendControl::SendControl(Moniteur *monitor, const Moniteur::SendParts &parts, Relay *relay,
                         TrafficPipeline *pipeline, QObject *parent)
    : QObject(parent), m_monitor(monitor), m_parts(parts), m_relay(relay), m_pipeline(pipeline) {
  // Each lambda captures its own side, 0 or 1, so one handler serves both buttons.
  for (int side = 0; side < 2; ++side)
    connect(m_parts.SEND[side], &QPushButton::clicked, this, [this, side] { sendClicked(side); });
}

void SendControl::sendClicked(int side) {
  Moniteur *m = m_monitor;
  // A side in error, or whose application closed the port, takes nothing.
  if (m->status(sideOf(side)).isRed())
    return;
  const QString text = m_parts.TXT_SEND->text();
  if (text.isEmpty())
    return;
  // The relay and the pipeline get the same composed bytes, so the shown traffic matches what was
  // handed over.
  const QByteArray composed = SendComposer::compose(CodePage::toBytes(text));
  m_relay->command(&RelayEngine::send, sideOf(side), composed);
  m_pipeline->show(side, composed);
}
