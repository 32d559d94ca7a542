#include "pausecontrol.h"

#include "clicklabel.h"
#include "moniteur.h"
#include "portstatus.h"
#include "relay.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

const QSize kPowerSize(25, 24);

} // namespace

PauseControl::PauseControl(Moniteur *monitor, Relay *relay, QObject *parent)
    : QObject(parent), m_monitor(monitor), m_relay(relay) {
  Moniteur *m = monitor;
  for (int side = 0; side < 2; ++side) {
    setFlag(side, false);
    showSide(side);
    connect(m->PIC_PAUSE[side], &ClickLabel::clicked, this,
            [this, side] { sidePictureClicked(side); });
  }
  connect(m->PIC_PAUSE_ALL, &ClickLabel::clicked, this, &PauseControl::pauseAllClicked);
  for (ClickLabel *pic : {m->PIC_PAUSE[0], m->PIC_PAUSE[1], m->PIC_PAUSE_ALL}) {
    connect(pic, &ClickLabel::mouseMoved, this, [m, pic] { pic->setCursor(m->ICO_URL->cursor()); });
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
  if (m_flags[0] && m_flags[1] && !m_pausedAll)
    switchPauseAll(true);
}

void PauseControl::togglePauseAll() {
  switchPauseAll(!m_pausedAll);
}

void PauseControl::setFlag(int side, bool paused) {
  const int i = index(side);
  m_flags[i] = paused;
  m_monitor->PAUSE[i]->setChecked(paused);
  m_relay->command(&RelayEngine::setPaused, sideOf(i), paused);
}

void PauseControl::showSide(int side) {
  const int i = index(side);
  Moniteur *m = m_monitor;
  m_power[i] = m_flags[i] ? Power::Red : Power::Green;
  m->PIC_DB9[i]->setVisible(m_flags[i]);
  m->PIC_PAUSE[i]->setSvg(
      m_power[i] == Power::Red ? ":/img/power_red.svg" : ":/img/power_green.svg", kPowerSize);
}

void PauseControl::showPauseAllButton() {
  QPushButton *button = m_monitor->PAUSE_ALL;
  QPalette pal = button->palette();
  pal.setColor(QPalette::Button, m_pausedAll ? PortStatus::red() : PortStatus::green());
  button->setPalette(pal);
  button->setAutoFillBackground(true);
}

// Both sides end up in the new state; only a side whose flag actually
// changes has its pictures redrawn.
void PauseControl::switchPauseAll(bool on) {
  Moniteur *m = m_monitor;
  // The traffic frame and footer stay hidden while the artwork changes under them.
  m->FR_MONITOR->hide();
  m->PIC_FOOTER->hide();
  for (int side = 0; side < 2; ++side) {
    if (m_flags[side] != on) {
      setFlag(side, on);
      showSide(side);
    }
  }
  m_pausedAll = on;
  showPauseAllButton();
  m->setBackgroundPausedAll(on);
  m->FR_MONITOR->show();
  m->PIC_FOOTER->show();
}
