#pragma once

#include <QObject>
#include <QRect>

#include <functional>

class Analyse;
class F_CABLE_PINOUT;

// The help picture: numbered badges over the five controls of table editing
// while the help box is open, then the cable pinout window.
class HelpOverlay : public QObject {
  Q_OBJECT
public:
  explicit HelpOverlay(Analyse *top);

  // Click on the help picture; returns when the pinout window has closed.
  void showHelp();
  bool badgesVisible() const { return m_badgesVisible; }
  // What the help box must leave in sight, in global coordinates: the
  // badges and the controls they mark.
  QRect areaInSight() const;

  static QString helpText();

  // Shows the pinout window modally. Without a runner the window's own modal
  // loop runs; a runner set here is called instead, with the window shown.
  using PinoutRunner = std::function<void(F_CABLE_PINOUT &window)>;
  static void setPinoutRunner(PinoutRunner runner);

private:
  void setBadgesVisible(bool visible);
  void showPinout();

  Analyse *m_top;
  bool m_badgesVisible = false;
};
