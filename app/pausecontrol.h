#pragma once

#include "moniteur.h"

#include <QObject>

#include <array>

class Relay;

// The pause pictures of the monitor window. Each side has its own pause
// flag; the pause-all state is separate from them, so one side can be resumed
// alone while pause-all stays on. The flags are mirrored into the hidden
// PAUSE check boxes and into the relay engine, whose polls act on them.
class PauseControl : public QObject {
  Q_OBJECT
public:
  enum class Power { Green, Red };

  PauseControl(Moniteur *monitor, const Moniteur::PauseParts &parts, Relay *relay,
               QObject *parent = nullptr);

  bool isPausedAll() const { return m_pausedAll; }
  bool sideFlag(int side) const { return m_flags[index(side)]; }
  // The power symbol that the side's picture shows.
  Power powerShown(int side) const { return m_power[index(side)]; }

  void sidePictureClicked(int side);
  void pauseAllClicked();
  // Run after a side's flag changed: its pictures follow the flag, and two
  // paused sides switch pause-all on.
  void sideUpdate(int side);
  void togglePauseAll();

private:
  static int index(int side) { return side == 0 ? 0 : 1; }
  void setFlag(int side, bool paused);
  void showSide(int side);
  void showPauseAllButton();
  void switchPauseAll(bool on);

  Moniteur *m_monitor;
  Moniteur::PauseParts m_parts;
  Relay *m_relay;
  std::array<bool, 2> m_flags = {false, false};
  std::array<Power, 2> m_power = {Power::Green, Power::Green};
  bool m_pausedAll = false;
};
