#pragma once

#include "portstate.h"
#include "side.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <optional>

// Something that happened on the line besides data: the application opening
// or closing the virtual port, line settings, modem lines, breaks, a side's
// state, pauses and captures. Each carries the time it was seen, in
// microseconds since the epoch (UTC), so it sorts in with the data chunks.
// Only the fields of its kind mean anything.
class RelayEvent {
public:
  enum class Kind { Open, Close, Settings, Lines, Break, State, Pause, Capture };
  enum class Parity { None, Odd, Even, Mark, Space };
  enum class By { Application, User };
  // Modem lines as bits of one mask; `present` says which of them an event
  // tells, `levels` their levels.
  enum Line : quint8 { Dtr = 1, Rts = 2, Cts = 4, Dsr = 8, Dcd = 16, Ri = 32 };
  static constexpr int kLineCount = 6;

  static RelayEvent open(qint64 time);
  static RelayEvent close(qint64 time);
  // The data bits and parity are left out where they cannot be seen (an
  // application on a plain pseudo-terminal).
  static RelayEvent settings(qint64 time, int baud, std::optional<int> dataBits,
                             std::optional<Parity> parity, double stopBits, By by);
  static RelayEvent lines(qint64 time, Side side, quint8 present, quint8 levels);
  // The TIOCM_* bits the relay reports (-1 while unknown tells nothing).
  static RelayEvent linesFromModemBits(qint64 time, Side side, quint8 present, int bits);
  static RelayEvent breakSignal(qint64 time, bool on);
  static RelayEvent state(qint64 time, Side side, const QString &state, const QString &reason);
  static RelayEvent portState(qint64 time, Side side, const PortState &state);
  static RelayEvent pause(qint64 time, Side side, bool on);
  static RelayEvent capture(qint64 time, bool on, const QString &file = {});

  Kind kind() const { return m_kind; }
  qint64 time() const { return m_time; }
  Side side() const { return m_side; }
  int baud() const { return m_baud; }
  std::optional<int> dataBits() const { return m_dataBits; }
  std::optional<Parity> parity() const { return m_parity; }
  double stopBits() const { return m_stopBits; }
  By by() const { return m_by; }
  quint8 presentLines() const { return m_present; }
  quint8 lineLevels() const { return m_levels; }
  // A break, a pause or a capture starting (true) or ending.
  bool isOn() const { return m_on; }
  // The state's word ("open", "closed", "error", ...) and its reason.
  QString stateName() const { return m_text; }
  QString reason() const { return m_reason; }
  QString file() const { return m_text; }

  // The names the recording uses.
  static QString kindName(Kind kind);
  static std::optional<Kind> kindFromName(const QString &name);
  static QString parityName(Parity parity);
  static std::optional<Parity> parityFromName(const QString &name);
  static QString lineName(Line line);
  static Line lineAt(int index) { return Line(1 << index); }
  // A line of text for people: "settings 19200 8 none 1 (application)", with
  // "?" for what was not seen.
  QString describe() const;

  bool operator==(const RelayEvent &) const = default;

private:
  explicit RelayEvent(Kind kind, qint64 time) : m_kind(kind), m_time(time) {}

  Kind m_kind;
  qint64 m_time;
  Side m_side = Side::Virtual;
  int m_baud = 0;
  std::optional<int> m_dataBits;
  std::optional<Parity> m_parity;
  double m_stopBits = 0;
  By m_by = By::Application;
  quint8 m_present = 0;
  quint8 m_levels = 0;
  bool m_on = false;
  QString m_text;
  QString m_reason;
};

Q_DECLARE_METATYPE(RelayEvent)
