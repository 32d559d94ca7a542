#pragma once

#include <QObject>

class Analyse;

class WindowPairing : public QObject {
  Q_OBJECT
public:
  explicit WindowPairing(Analyse *top);
  // The monitor window takes the top window's outer width and left edge, and
  // its top edge meets the top window's lower edge.
  void placeMonitorUnderTop();

private:
  Analyse *m_top;
};
