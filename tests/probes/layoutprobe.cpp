// Starts the pair of windows on the display that it is given, waits until the
// window manager has framed the monitor window and the pair is at rest, and
// prints the monitor window's layout; then resizes the monitor away and back
// to the same size and prints the layout again. The desktop tests run it
// under real window managers and compare the two lines.
//
// Exit codes: 0 printed both lines, 2 the frame never came or the pair never
// came to rest, 3 the window manager refused the resizes.

#include "analyse.h"
#include "framewatch.h"
#include "linelamps.h"
#include "moniteur.h"
#include "trafficview.h"
#include "waitfor.h"
#include "windowpart.h"

#include <QApplication>
#include <QFrame>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kWaitMs = 30000;

// The monitor window's frame height, its client size, and where the traffic
// view ends and the footer begins, in client coordinates.
void printLayout(const char *when, const Moniteur *m) {
  const QMargins frame = FrameWatch::margins(m);
  const QRect view =
      part<TrafficView>(m, "ECRALL")->geometry().translated(part<QFrame>(m, "FR_MONITOR")->pos());
  std::printf("%s frame=%d size=%dx%d view_bottom=%d footer_top=%d\n", when,
              frame.top() + frame.bottom(), m->width(), m->height(), view.bottom() + 1,
              part<QFrame>(m, "PIC_FOOTER")->y());
  std::fflush(stdout);
}

// Whether the modem-line lamps lie on the window and clear of every other
// shown control, as the window stands now.
void printLampsClear(const char *when, const Moniteur *m) {
  const QRect lamps = m->lineLamps()->geometry();
  bool clear = m->rect().contains(lamps);
  for (const QWidget *w : m->findChildren<QWidget *>()) {
    if (w == m->lineLamps() || m->lineLamps()->isAncestorOf(w) || !w->isVisibleTo(m))
      continue;
    if (QRect(w->mapTo(m, QPoint(0, 0)), w->size()).intersects(lamps))
      clear = false;
  }
  std::printf("%s lamps_clear=%d\n", when, clear ? 1 : 0);
  std::fflush(stdout);
}

// Framed, and the follower has nothing left to do.
bool atRest(const Analyse &top) {
  return !FrameWatch::margins(top.moniteur()).isNull() &&
         !part<QTimer>(&top, "TIM_CHK_LOCK_WIN")->isActive();
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  Analyse top;
  top.load();
  Moniteur *m = top.moniteur();
  if (!waitFor([&] { return atRest(top); }, kWaitMs))
    return 2;
  printLayout("start", m);
  printLampsClear("start", m);
  const QSize size = m->size();
  const QSize taller = size + QSize(0, 40);
  m->resize(taller);
  if (!waitFor([&] { return m->size() == taller; }, kWaitMs))
    return 3;
  m->resize(size);
  if (!waitFor([&] { return m->size() == size; }, kWaitMs))
    return 3;
  if (!waitFor([&] { return atRest(top); }, kWaitMs))
    return 2;
  printLayout("resized", m);
  printLampsClear("resized", m);
  return 0;
}
