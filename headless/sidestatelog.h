#pragma once

#include "portstate.h"
#include "side.h"

#include <QObject>
#include <QString>

#include <cstdio>

class Relay;

// Tells each state change of a side on a stream, one line with its reason,
// for a monitor without windows, where no label or tooltip shows it:
// "device side: ERROR: /dev/ttyUSB0: No such file or directory". The
// application's opens and closes of the virtual port are told in words of
// their own: its close is the monitor waiting, not a failure.
class SideStateLog : public QObject {
  Q_OBJECT
public:
  // Lines go to `out`, stderr when none is given.
  explicit SideStateLog(Relay *relay, std::FILE *out = nullptr, QObject *parent = nullptr);

  // "device side: PORT OPEN", "virtual side: ERROR: <reason>", the captions
  // the windows show.
  static QString line(Side side, const PortState &state);
  // One line on the stream, as the others are written.
  void tell(const QString &line);

private:
  void onState(Side side);
  void onApplication(bool opened);
  bool toldByApplication(Side side, const PortState &state) const;
  QString deviceWait() const;

  Relay *m_relay;
  std::FILE *m_out;
  PortState m_told[2];
  bool m_anyTold[2] = {false, false};
};
