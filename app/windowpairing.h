#pragma once

#include <QObject>

class Analyse;

// Keeps the monitor window under the top window: the padlock switch pairs and
// frees the two, the follower tick moves the monitor back under the top
// window, the maximize button frees the pair while the monitor fills the
// screen, and every resize of the monitor window lays out its controls.
class WindowPairing : public QObject {
  Q_OBJECT
public:
  explicit WindowPairing(Analyse *top);
  // The monitor window takes the top window's outer width and left edge, and
  // its top edge meets the top window's lower edge.
  void placeMonitorUnderTop();

  bool isPaired() const { return m_paired; }
  // Click on the padlock: paired becomes free and free becomes paired.
  void toggle();
  // One tick of the follower.
  void follow();
  // The follower ticks while the windows may move; after kIdleTicks ticks
  // with nothing to follow it rests until a window moves, changes state or
  // the padlock is clicked, so an idle pair costs no wake-ups at all.
  static constexpr int kIdleTicks = 20;
  // Click on the maximize button.
  void maximizeOrRestore();
  // Resize of the monitor window.
  void layoutMonitor();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void wakeFollower();
  void setPaired(bool paired);
  void enforceMinimumSize();

  Analyse *m_top;
  bool m_paired = true;
  int m_idleTicks = 0;
};
