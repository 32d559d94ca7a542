#include "sidestatelog.h"

#include "relay.h"
#include "relayengine.h"
#include "statecaption.h"

#include <QFileInfo>

SideStateLog::SideStateLog(Relay *relay, std::FILE *out, QObject *parent)
    : QObject(parent), m_relay(relay), m_out(out ? out : stderr) {
  connect(relay, &Relay::stateChanged, this, &SideStateLog::onState);
  connect(relay, &Relay::applicationOpenClose, this, &SideStateLog::onApplication);
}

QString SideStateLog::line(Side side, const PortState &state) {
  QString text = side == Side::Device ? "device side: " : "virtual side: ";
  text += StateCaption::of(state);
  if (!state.reason.isEmpty())
    text += ": " + state.reason;
  return text;
}

void SideStateLog::tell(const QString &line) {
  std::fprintf(m_out, "%s\n", qPrintable(line));
  std::fflush(m_out);
}

// The relay may report a state again (a reopen that ends as it began):
// only a change is told.
void SideStateLog::onState(Side side) {
  const int i = sideNumber(side);
  const PortState &state = m_relay->state(side);
  if (m_anyTold[i] && state == m_told[i])
    return;
  const bool quiet = m_anyTold[i] && toldByApplication(side, state);
  m_told[i] = state;
  m_anyTold[i] = true;
  if (quiet)
    return;
  QString text = line(side, state);
  if (side == Side::Device && state.isError())
    text += deviceWait();
  tell(text);
}

// The virtual port closed and opened again by the application is told by
// onApplication(); its caption would read like a failure.
bool SideStateLog::toldByApplication(Side side, const PortState &state) const {
  using Kind = PortState::Kind;
  if (side != Side::Virtual)
    return false;
  return state.kind == Kind::ClosedByApplication ||
         (state.kind == Kind::Open && m_told[1].kind == Kind::ClosedByApplication);
}

void SideStateLog::onApplication(bool opened) {
  tell(opened ? QStringLiteral("virtual side: the application opened the port")
              : QStringLiteral("virtual side: the application closed the port; "
                               "waiting for it to open the port again"));
}

// A device that is not there is waited for; say so, or the error reads as
// the end of the run.
QString SideStateLog::deviceWait() const {
  const QString awaited =
      m_relay->inspect([](RelayEngine *engine) { return engine->awaitedDevice(); });
  if (awaited.isEmpty() || QFileInfo::exists(awaited))
    return {};
  return "; waiting for " + awaited + " to appear";
}
