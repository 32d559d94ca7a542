#pragma once

#include "moniteur.h"

#include <QObject>

class Relay;
class TrafficPipeline;

// The send buttons: the typed text, with its escapes and comments composed
// into bytes, goes out on one side and is shown and captured as that side's
// traffic. It is not relayed to the other side.
class SendControl : public QObject {
  Q_OBJECT
public:
  SendControl(Moniteur *monitor, const Moniteur::SendParts &parts, Relay *relay,
              TrafficPipeline *pipeline, QObject *parent = nullptr);

  // Side 0 writes to the device, any other side to the application.
  void sendClicked(int side);

private:
  Moniteur *m_monitor;
  Moniteur::SendParts m_parts;
  Relay *m_relay;
  TrafficPipeline *m_pipeline;
};
