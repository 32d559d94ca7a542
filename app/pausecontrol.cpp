/*
 * Keeps each side's pause flag, its power picture and the pause-all button in step. A click on a
 * side picture flips that side's flag, which goes to the hidden PAUSE check box and to the relay
 * engine's setPaused; the picture is then redrawn, and if both sides are now paused while
 * pause-all is off, pause-all switches on. Pause-all sets both flags to one state, then recolours
 * its button and the monitor's background. showSide reads m_flags, so it must run after setFlag
 * for a picture to match its flag.
 */
#include "pausecontrol.h"

#include "clicklabel.h"
#include "portstatus.h"
#include "relay.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

const QSize kPowerSize(25, 24);

} // namespace

PauseControl::PauseControl(Moniteur *monitor, const Moniteur::PauseParts &parts, Relay *relay,
                           QObject *parent)
    : QObject(parent), m_monitor(monitor), m_parts(parts), m_relay(relay) {
  // Both sides start resumed and the relay is told so, so the engine and the check boxes agree
  // with m_flags from the start.
  for (int side = 0; side < 2; ++side) {
    setFlag(side, false);
    showSide(side);
    connect(m_parts.PIC_PAUSE[side], &ClickLabel::clicked, this,
            [this, side] { sidePictureClicked(side); });
  }
  connect(m_parts.PIC_PAUSE_ALL, &ClickLabel::clicked, this, &PauseControl::pauseAllClicked);
  // On each mouse move the picture takes ICO_URL's cursor, so all three pause pictures show the
  // cursor that label has.
  for (ClickLabel *pic : {m_parts.PIC_PAUSE[0], m_parts.PIC_PAUSE[1], m_parts.PIC_PAUSE_ALL}) {
    QLabel *cursorStore = m_parts.ICO_URL;
    connect(pic, &ClickLabel::mouseMoved, this,
            [cursorStore, pic] { pic->setCursor(cursorStore->cursor()); });
  }
  showPauseAllButton();
}

void PauseControl::sidePictureClicked(int side) {
  setFlag(side, !sideFlag(side));
  sideUpdate(side);
}

void PauseControl::pauseAllClicked() {
  togglePauseAll();
}

void PauseControl::sideUpdate(int side) {
  showSide(side);
  // Pausing the second side switches pause-all on, but resuming a side never switches it off, so
  // pause-all can stay on while one side runs.
  if (m_flags[0] && m_flags[1] && !m_pausedAll)
    switchPauseAll(true);
}

void PauseControl::togglePauseAll() {
  switchPauseAll(!m_pausedAll);
}

void PauseControl::setFlag(int side, bool paused) {
  const int i = index(side);
  m_flags[i] = paused;
  m_parts.PAUSE[i]->setChecked(paused);
  // Every flag change also reaches the relay engine, so its polls follow the flag.
  m_relay->command(&RelayEngine::setPaused, sideOf(i), paused);
}

void PauseControl::showSide(int side) {
  const int i = index(side);
  m_power[i] = m_flags[i] ? Power::Red : Power::Green;
  m_parts.PIC_DB9[i]->setVisible(m_flags[i]);
  m_parts.PIC_PAUSE[i]->setSvg(
      m_power[i] == Power::Red ? ":/img/power_red.svg" : ":/img/power_green.svg", kPowerSize);
}

void PauseControl::showPauseAllButton() {
  QPushButton *button = m_parts.PAUSE_ALL;
  QPalette pal = button->palette();
  // Red while pause-all is on, green while it is off.
  pal.setColor(QPalette::Button, m_pausedAll ? PortStatus::red() : PortStatus::green());
  button->setPalette(pal);
  button->setAutoFillBackground(true);
}

// Both sides end up in the new state; only a side whose flag actually
// changes has its pictures redrawn.
void PauseControl::switchPauseAll(bool on) {
  Moniteur *m = m_monitor;
  // The traffic frame and footer stay hidden while the artwork changes under them.
  m_parts.FR_MONITOR->hide();
  m_parts.PIC_FOOTER->hide();
  for (int side = 0; side < 2; ++side) {
    if (m_flags[side] != on) {
      setFlag(side, on);
      showSide(side);
    }
  }
  m_pausedAll = on;
  showPauseAllButton();
  m->setBackgroundPausedAll(on);
  m_parts.FR_MONITOR->show();
  m_parts.PIC_FOOTER->show();
}
