/*
 * Builds the relay's non-data events through named constructors, each filling only its kind's
 * fields, and turns kinds, parities and lines to and from the names a recording uses. Kinds and
 * parities map to names by using their enum value as an array index, and lines map by bit
 * position, so each table must keep its enum's order. describe() assembles one readable line from
 * those names.
 */
#include "relayevent.h"

#include <QStringList>

#include <array>

#include <sys/ioctl.h>

namespace {

// Indexed by Kind's value, so kindName and kindFromName both need this order to match the enum.
const std::array<const char *, 8> kKindNames = {"open",  "close", "settings", "lines",
                                                "break", "state", "pause",    "capture"};
const std::array<const char *, 5> kParityNames = {"none", "odd", "even", "mark", "space"};
const std::array<const char *, RelayEvent::kLineCount> kLineNames = {"dtr", "rts", "cts",
                                                                     "dsr", "dcd", "ri"};
// Entry i is the TIOCM_* bit for lineAt(i), pairing Dtr with TIOCM_DTR through Ri with TIOCM_RI.
const std::array<int, RelayEvent::kLineCount> kModemBits = {TIOCM_DTR, TIOCM_RTS, TIOCM_CTS,
                                                            TIOCM_DSR, TIOCM_CD,  TIOCM_RI};

QString sideName(Side side) {
  return side == Side::Device ? "device" : "app";
}

// QString::number drops a needless fraction, so 1 reads "1" and 1.5 reads "1.5".
QString stopText(double stop) {
  return QString::number(stop);
}

} // namespace

RelayEvent RelayEvent::open(qint64 time) {
  return RelayEvent(Kind::Open, time);
}

RelayEvent RelayEvent::close(qint64 time) {
  return RelayEvent(Kind::Close, time);
}

RelayEvent RelayEvent::settings(qint64 time, int baud, std::optional<int> dataBits,
                                std::optional<Parity> parity, double stopBits, By by) {
  RelayEvent e(Kind::Settings, time);
  e.m_baud = baud;
  e.m_dataBits = dataBits;
  e.m_parity = parity;
  e.m_stopBits = stopBits;
  e.m_by = by;
  return e;
}

RelayEvent RelayEvent::lines(qint64 time, Side side, quint8 present, quint8 levels) {
  RelayEvent e(Kind::Lines, time);
  e.m_side = side;
  // Only the six line bits are kept, and a level survives only for a line the event tells: present
  // 0x05 with levels 0x03 stores levels 0x01.
  e.m_present = present & 0x3f;
  e.m_levels = levels & e.m_present;
  return e;
}

RelayEvent RelayEvent::linesFromModemBits(qint64 time, Side side, quint8 present, int bits) {
  quint8 levels = 0;
  // Each TIOCM_* bit becomes its Line bit, so TIOCM_DTR|TIOCM_CTS gives levels 5 (Dtr|Cts);
  // negative bits, meaning unknown, skip the loop and report no line present.
  for (int i = 0; i < kLineCount && bits >= 0; ++i)
    if (bits & kModemBits[size_t(i)])
      levels |= quint8(lineAt(i));
  return lines(time, side, bits < 0 ? 0 : present, levels);
}

RelayEvent RelayEvent::breakSignal(qint64 time, bool on) {
  RelayEvent e(Kind::Break, time);
  e.m_on = on;
  return e;
}

RelayEvent RelayEvent::state(qint64 time, Side side, const QString &state, const QString &reason) {
  RelayEvent e(Kind::State, time);
  e.m_side = side;
  e.m_text = state;
  e.m_reason = reason;
  return e;
}

RelayEvent RelayEvent::portState(qint64 time, Side side, const PortState &state) {
  static const std::array<const char *, 4> names = {"closed", "open", "closed by application",
                                                    "error"};
  // Indexed by the value of state.kind, so these names must follow the order of PortState::Kind.
  return RelayEvent::state(time, side, names[size_t(state.kind)], state.reason);
}

RelayEvent RelayEvent::pause(qint64 time, Side side, bool on) {
  RelayEvent e(Kind::Pause, time);
  e.m_side = side;
  e.m_on = on;
  return e;
}

RelayEvent RelayEvent::capture(qint64 time, bool on, const QString &file) {
  RelayEvent e(Kind::Capture, time);
  e.m_on = on;
  e.m_text = file;
  return e;
}

QString RelayEvent::kindName(Kind kind) {
  return kKindNames[size_t(kind)];
}

std::optional<RelayEvent::Kind> RelayEvent::kindFromName(const QString &name) {
  // The match is exact and case-sensitive; an unknown name gives nullopt.
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (name == QLatin1String(kKindNames[i]))
      return Kind(i);
  return std::nullopt;
}

QString RelayEvent::parityName(Parity parity) {
  return kParityNames[size_t(parity)];
}

std::optional<RelayEvent::Parity> RelayEvent::parityFromName(const QString &name) {
  for (size_t i = 0; i < kParityNames.size(); ++i)
    if (name == QLatin1String(kParityNames[i]))
      return Parity(i);
  return std::nullopt;
}

QString RelayEvent::lineName(Line line) {
  // A value that is not exactly one line bit, such as Dtr|Rts, matches nothing and gives an empty
  // string.
  for (int i = 0; i < kLineCount; ++i)
    if (line == lineAt(i))
      return kLineNames[size_t(i)];
  return {};
}

QString RelayEvent::describe() const {
  const QString name = kindName(m_kind);
  const QString onOff = m_on ? "on" : "off";
  switch (m_kind) {
  case Kind::Open:
  case Kind::Close:
    return name;
  case Kind::Settings:
    return QString("%1 %2 %3 %4 %5 (%6)")
        .arg(name)
        .arg(m_baud)
        .arg(m_dataBits ? QString::number(*m_dataBits) : QString("?"))
        .arg(m_parity ? parityName(*m_parity) : QString("?"), stopText(m_stopBits),
             m_by == By::Application ? "application" : "user");
  case Kind::Lines: {
    QStringList parts;
    for (int i = 0; i < kLineCount; ++i)
      if (m_present & lineAt(i))
        parts << QString("%1=%2").arg(kLineNames[size_t(i)]).arg((m_levels & lineAt(i)) ? 1 : 0);
    return QString("%1 %2 %3").arg(name, sideName(m_side), parts.join(' '));
  }
  case Kind::Break:
    return name + ' ' + onOff;
  case Kind::State:
    return QString("%1 %2 %3%4")
        .arg(name, sideName(m_side), m_text, m_reason.isEmpty() ? QString() : ": " + m_reason);
  case Kind::Pause:
    return QString("%1 %2 %3").arg(name, sideName(m_side), onOff);
  case Kind::Capture:
    // The file name is appended only when one is set.
    return name + ' ' + onOff + (m_text.isEmpty() ? QString() : ' ' + m_text);
  }
  return name;
}
