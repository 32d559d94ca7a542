#include "windowpairing.h"

#include "analyse.h"
#include "moniteur.h"

WindowPairing::WindowPairing(Analyse *top) : QObject(top), m_top(top) {}

void WindowPairing::placeMonitorUnderTop() {
  Moniteur *m = m_top->moniteur();
  const QRect top = m_top->frameGeometry();
  const int frameExtra = m->frameGeometry().width() - m->width();
  m->resize(top.width() - frameExtra, m->height());
  m->move(top.left(), top.top() + top.height());
}
