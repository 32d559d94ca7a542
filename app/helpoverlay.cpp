#include "helpoverlay.h"

#include "analyse.h"
#include "clicklabel.h"
#include "dialogs.h"
#include "f_cable_pinout.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

HelpOverlay::PinoutRunner &pinoutRunner() {
  static HelpOverlay::PinoutRunner runner;
  return runner;
}

} // namespace

HelpOverlay::HelpOverlay(Analyse *top, const Parts &parts)
    : QObject(top), m_top(top), m_parts(parts) {
  connect(parts.Picture2, &ClickLabel::clicked, this, &HelpOverlay::showHelp);
}

QString HelpOverlay::helpText() {
  // The trailing blank of the fourth step is part of the text.
  const char *const lines[] = {
      "You can change de display TEXT for each ASCII value (0 to 255)",
      "1- Select the ASCII value to Edit",
      "2- Or enter the value (0 to 255)",
      "3- Enter the TEXT that you want display for this ASCII value",
      "4- You can save this special configuration to a specific FILE NAME ",
      "5- Save this configuration"};
  QString text;
  for (const char *line : lines)
    text += QString::fromLatin1(line) + "\r\n";
  return text;
}

void HelpOverlay::setPinoutRunner(PinoutRunner runner) {
  pinoutRunner() = std::move(runner);
}

QRect HelpOverlay::areaInSight() const {
  // The badges and the five controls of table editing they mark.
  QRect area;
  for (QWidget *w : std::initializer_list<QWidget *>{m_parts.TABLEAU, m_parts.ASCII, m_parts.TEXTE,
                                                     m_parts.NOM_CFG, m_parts.SAVE_NOM})
    area |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  for (QFrame *badge : m_parts.FR_HLP)
    area |= QRect(badge->mapToGlobal(QPoint(0, 0)), badge->size());
  return area;
}

void HelpOverlay::showHelp() {
  setBadgesVisible(true);
  Dialogs::message(m_top, "Help", helpText(), areaInSight());
  setBadgesVisible(false);
  // A stop by signal may have ended the program while the box was open.
  if (!m_top->isUnloaded())
    showPinout();
}

void HelpOverlay::setBadgesVisible(bool visible) {
  m_badgesVisible = visible;
  for (QFrame *badge : m_parts.FR_HLP)
    badge->setVisible(visible);
}

void HelpOverlay::showPinout() {
  // No parent: the window system places it as it places any new window.
  F_CABLE_PINOUT window;
  window.setWindowModality(Qt::ApplicationModal);
  if (pinoutRunner()) {
    window.show();
    pinoutRunner()(window);
  } else {
    window.exec();
  }
}
