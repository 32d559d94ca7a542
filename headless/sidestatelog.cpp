#include "sidestatelog.h"

#include "relay.h"
#include "statecaption.h"

SideStateLog::SideStateLog(Relay *relay, std::FILE *out, QObject *parent)
    : QObject(parent), m_relay(relay), m_out(out ? out : stderr) {
  connect(relay, &Relay::stateChanged, this, &SideStateLog::onState);
}

QString SideStateLog::line(Side side, const PortState &state) {
  QString text = side == Side::Device ? "device side: " : "virtual side: ";
  text += StateCaption::of(state);
  if (!state.reason.isEmpty())
    text += ": " + state.reason;
  return text;
}

// The relay may report a state again (a reopen that ends as it began):
// only a change is told.
void SideStateLog::onState(Side side) {
  const int i = sideNumber(side);
  const PortState &state = m_relay->state(side);
  if (m_anyTold[i] && state == m_told[i])
    return;
  m_told[i] = state;
  m_anyTold[i] = true;
  std::fprintf(m_out, "%s\n", qPrintable(line(side, state)));
  std::fflush(m_out);
}
