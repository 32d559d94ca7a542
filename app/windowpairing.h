#pragma once

#include "moniteur.h"

#include <QMargins>
#include <QObject>

#include <array>

class ClickLabel;
class FrameWatch;
class QTimer;
class QWidget;

// Keeps the monitor window under the top window: the padlock switch pairs and
// frees the two, the follower tick moves the monitor back under the top
// window, the maximize button frees the pair while the monitor fills the
// screen, and every resize of the monitor window lays out its controls.
class WindowPairing : public QObject {
  Q_OBJECT
public:
  // `padlocks`: the visible switch, then its closed and its open face.
  WindowPairing(QWidget *top, Moniteur *monitor, const Moniteur::LayoutParts &parts,
                const std::array<ClickLabel *, 3> &padlocks, QObject *parent = nullptr);
  // The follower's timer, TIM_CHK_LOCK_WIN (50 ms).
  QTimer *follower() const { return m_follower; }
  // The pair is shown: the follower ticks from now on.
  void start();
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
  // A window manager reports a new frame and the client it moved in separate
  // events, so a place redone for new frames is redone on this many ticks.
  static constexpr int kSettleTicks = 4;
  // Click on the maximize button.
  void maximizeOrRestore();
  // Resize of the monitor window, and a new frame around it.
  void layoutMonitor();
  // The top window unloads: the follower stops first of all, and the pair
  // stops watching the windows, which are then taken down.
  void stop();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void wakeFollower();
  void setPaired(bool paired);
  void enforceMinimumSize();
  void matchWidth();
  bool followFrames();
  bool takeTopState();
  void takePublishedStates(QWidget *window, Qt::WindowStates states);
  bool awaitingWindowManager() const;
  void placeAfterRestore();
  int measuredGap() const;
  void rememberFrames();

  QWidget *m_top;
  Moniteur *m_monitor;
  Moniteur::LayoutParts m_parts;
  std::array<ClickLabel *, 3> m_padlocks;
  QTimer *m_follower;
  FrameWatch *m_frames;
  bool m_paired = true;
  bool m_started = false;
  bool m_stopped = false;
  int m_idleTicks = 0;
  // Armed when the monitor is placed under a shown top window that has no
  // frame yet: the top window's first move or resize after that is the window
  // manager putting it in its frame, and the monitor is placed anew.
  bool m_placeAfterShow = false;
  bool m_placeNow = false;
  int m_settleTicks = 0;
  // The monitor's maximized or full-screen state as the window manager last
  // published it, and whether it has published leaving it since the follower
  // last looked.
  bool m_monitorFilled = false;
  bool m_leftFilledState = false;
  // The vertical distance from the top window's lower edge to the monitor
  // window's top edge that the user left; a new frame keeps it.
  int m_gap = 0;
  // The frames that the monitor's place and its layout were computed with.
  QMargins m_topFrame;
  QMargins m_monitorFrame;
  QMargins m_layoutFrame;
};
