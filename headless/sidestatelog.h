#pragma once

#include "portstate.h"
#include "side.h"

#include <QObject>
#include <QString>

#include <cstdio>

class Relay;

// Tells each state change of a side on a stream, one line with its reason,
// for a monitor without windows, where no label or tooltip shows it:
// "device side: ERROR: /dev/ttyUSB0: No such file or directory".
class SideStateLog : public QObject {
  Q_OBJECT
public:
  // Lines go to `out`, stderr when none is given.
  explicit SideStateLog(Relay *relay, std::FILE *out = nullptr, QObject *parent = nullptr);

  // "device side: PORT OPEN", "virtual side: ERROR: <reason>", the captions
  // the windows show.
  static QString line(Side side, const PortState &state);

private:
  void onState(Side side);

  Relay *m_relay;
  std::FILE *m_out;
  PortState m_told[2];
  bool m_anyTold[2] = {false, false};
};
