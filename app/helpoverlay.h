#pragma once

#include <QObject>
#include <QRect>

#include <array>
#include <functional>

class Analyse;
class ClickLabel;
class F_CABLE_PINOUT;
class QComboBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// The help picture: numbered badges over the five controls of table editing
// while the help box is open, then the cable pinout window.
class HelpOverlay : public QObject {
  Q_OBJECT
public:
  // The help picture, the five controls the badges mark, and the badges.
  struct Parts {
    ClickLabel *Picture2;
    QTableWidget *TABLEAU;
    QLineEdit *ASCII;
    QPlainTextEdit *TEXTE;
    QComboBox *NOM_CFG;
    QPushButton *SAVE_NOM;
    std::array<QFrame *, 5> FR_HLP;
  };

  HelpOverlay(Analyse *top, const Parts &parts);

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
  Parts m_parts;
  bool m_badgesVisible = false;
};
