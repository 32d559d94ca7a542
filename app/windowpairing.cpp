#include "windowpairing.h"

#include "clicklabel.h"
#include "framewatch.h"
#include "trafficview.h"
#include "twips.h"

#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kMinOuterHeight = 4755;
constexpr int kFooterHeight = 960;
constexpr Qt::WindowStates kSizeStates =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
// The states in which the window system sizes the window to the screen.
constexpr Qt::WindowStates kFilledStates = Qt::WindowMaximized | Qt::WindowFullScreen;

int outerWidth(const QWidget *w) {
  return Twips::fromPixels(FrameWatch::outer(w).width());
}
int outerHeight(const QWidget *w) {
  return Twips::fromPixels(FrameWatch::outer(w).height());
}

// A negative size stands for one the window system refuses: the step is left
// out and the layout goes on with the next one.
void setWidth(QWidget *w, int twips) {
  if (twips >= 0)
    w->resize(Twips::toPixels(twips), w->height());
}

void setHeight(QWidget *w, int twips) {
  if (twips >= 0)
    w->resize(w->width(), Twips::toPixels(twips));
}

void setLeft(QWidget *w, int twips) {
  w->move(Twips::toPixels(twips), w->y());
}

} // namespace

WindowPairing::WindowPairing(QWidget *top, Moniteur *monitor, const Moniteur::LayoutParts &parts,
                             const std::array<ClickLabel *, 3> &padlocks, QObject *parent)
    : QObject(parent), m_top(top), m_monitor(monitor), m_parts(parts), m_padlocks(padlocks),
      m_follower(new QTimer(this)), m_frames(new FrameWatch(this)) {
  Moniteur *m = monitor;
  m_follower->setObjectName("TIM_CHK_LOCK_WIN");
  m_follower->setInterval(50);
  for (ClickLabel *padlock : padlocks)
    connect(padlock, &ClickLabel::clicked, this, &WindowPairing::toggle);
  connect(m_follower, &QTimer::timeout, this, &WindowPairing::follow);
  connect(m_parts.B_MAX_MIN, &QPushButton::clicked, this, &WindowPairing::maximizeOrRestore);
  connect(m, &Moniteur::resized, this, &WindowPairing::layoutMonitor);
  connect(m_frames, &FrameWatch::propertyChanged, this, &WindowPairing::wakeFollower);
  connect(m_frames, &FrameWatch::statesPublished, this, &WindowPairing::takePublishedStates);
  top->installEventFilter(this);
  m->installEventFilter(this);
  m_frames->watch(top);
  m_frames->watch(m);
}

void WindowPairing::start() {
  m_started = true;
  m_follower->start();
}

void WindowPairing::stop() {
  m_stopped = true;
  m_follower->stop();
  m_top->removeEventFilter(this);
  m_monitor->removeEventFilter(this);
  m_frames->stop();
}

bool WindowPairing::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::Move:
  case QEvent::Resize:
    if (watched == m_top && m_placeAfterShow) {
      m_placeAfterShow = false;
      m_placeNow = true;
    }
    wakeFollower();
    break;
  case QEvent::Show:
  case QEvent::Hide:
  case QEvent::WindowStateChange:
    wakeFollower();
    break;
  default:
    break;
  }
  return QObject::eventFilter(watched, event);
}

void WindowPairing::takePublishedStates(QWidget *window, Qt::WindowStates states) {
  if (window != m_monitor)
    return;
  if (m_monitorFilled && !(states & kFilledStates))
    m_leftFilledState = true;
  m_monitorFilled = states & kFilledStates;
}

bool WindowPairing::awaitingWindowManager() const {
  const std::optional<Qt::WindowStates> published = m_frames->publishedStates(m_monitor);
  // Without a window manager's word, the state that Qt holds is all there is.
  if (!published)
    return false;
  return bool(m_monitor->windowState() & kFilledStates) != bool(*published & kFilledStates);
}

void WindowPairing::wakeFollower() {
  m_idleTicks = 0;
  if (m_started && !m_stopped && !m_follower->isActive())
    m_follower->start();
}

void WindowPairing::matchWidth() {
  Moniteur *m = m_monitor;
  const int frameExtra = FrameWatch::outer(m).width() - m->width();
  m->resize(FrameWatch::outer(m_top).width() - frameExtra, m->height());
}

void WindowPairing::placeMonitorUnderTop() {
  Moniteur *m = m_monitor;
  matchWidth();
  const QRect top = FrameWatch::outer(m_top);
  FrameWatch::moveOuterTo(m, {top.left(), top.bottom() + 1});
  m_gap = 0;
  rememberFrames();
  // A shown window without a frame yet is one that the window manager has not
  // taken in: it will move it into its frame, and this place is then redone.
  m_placeAfterShow = m_top->isVisible() && m_topFrame.isNull();
}

void WindowPairing::rememberFrames() {
  m_topFrame = FrameWatch::margins(m_top);
  m_monitorFrame = FrameWatch::margins(m_monitor);
}

int WindowPairing::measuredGap() const {
  return FrameWatch::outer(m_monitor).top() - (FrameWatch::outer(m_top).bottom() + 1);
}

void WindowPairing::toggle() {
  // Element 0 is the visible switch; elements 1 and 2 only hold its two faces.
  const auto &padlock = m_padlocks;
  m_paired = !m_paired;
  padlock[0]->setPixmap(padlock[m_paired ? 1 : 2]->pixmap());
  wakeFollower();
}

void WindowPairing::setPaired(bool paired) {
  // Going through the toggle keeps the padlock's face and the flag together.
  m_paired = !paired;
  toggle();
}

// A place computed before the window manager drew the frames, or with frames
// that it has changed since, is wrong by the change: the monitor goes back to
// the vertical distance that it had. Returns whether that is still going on.
bool WindowPairing::followFrames() {
  Moniteur *m = m_monitor;
  if (FrameWatch::margins(m) != m_layoutFrame)
    layoutMonitor();
  if (!m_paired)
    m_placeNow = false;
  if (!m_paired || !m->isVisible() || !m_top->isVisible() || awaitingWindowManager() ||
      ((m->windowState() | m_top->windowState()) & kSizeStates)) {
    // Frames that change meanwhile are no fault of the place: pairing again
    // leaves the monitor where it is. A correction begun before is void: the
    // window manager places a window that changes state itself.
    rememberFrames();
    m_settleTicks = 0;
    m_leftFilledState &= m_paired;
    return false;
  }
  if (m_leftFilledState) {
    placeAfterRestore();
    return true;
  }
  if (m_placeNow) {
    m_placeNow = false;
    m_gap = 0;
    matchWidth();
    m_settleTicks = kSettleTicks;
  }
  if (FrameWatch::margins(m_top) != m_topFrame || FrameWatch::margins(m) != m_monitorFrame) {
    rememberFrames();
    m_settleTicks = kSettleTicks;
  }
  if (m_settleTicks == 0) {
    m_gap = measuredGap();
    return false;
  }
  --m_settleTicks;
  const int wanted = FrameWatch::outer(m_top).bottom() + 1 + m_gap;
  if (FrameWatch::outer(m).top() != wanted)
    FrameWatch::moveOuterTo(m, {FrameWatch::outer(m).left(), wanted});
  return true;
}

void WindowPairing::follow() {
  Moniteur *m = m_monitor;
  const bool settling = followFrames();
  const QRect top = FrameWatch::outer(m_top);
  // While the window manager has not yet done the state asked of it, the
  // monitor's place and size are still the old state's: it wakes the
  // follower when it publishes the new one.
  if (!m_paired || FrameWatch::outer(m).left() == top.left() || awaitingWindowManager()) {
    if (!settling && ++m_idleTicks >= kIdleTicks) {
      // Quiet for a while: whatever the window manager did at start is over.
      m_placeAfterShow = false;
      m_follower->stop();
    }
    return;
  }
  m_idleTicks = 0;
  if (takeTopState())
    return;
  FrameWatch::moveOuterTo(m, {top.left(), top.bottom() + 1});
  m_gap = 0;
  m->setVisible(m_top->isVisible());
}

// A window that leaves a filled state is put back by the window manager, in
// its own time: the move is left to the placing that follows its word.
// Returns whether the move must wait for that.
bool WindowPairing::takeTopState() {
  Moniteur *m = m_monitor;
  const Qt::WindowStates wanted = m_top->windowState() & kSizeStates;
  const Qt::WindowStates had = m->windowState() & kSizeStates;
  if (had == wanted)
    return false;
  m->setWindowState((m->windowState() & ~kSizeStates) | wanted);
  return awaitingWindowManager();
}

// The window manager has published that the monitor left the maximized or
// full-screen state while paired: restoring pairs the windows again, so the
// monitor goes under the top window. The gap measured while the manager was
// still resizing it was the screen's, and is dropped.
void WindowPairing::placeAfterRestore() {
  m_leftFilledState = false;
  const QRect top = FrameWatch::outer(m_top);
  FrameWatch::moveOuterTo(m_monitor, {top.left(), top.bottom() + 1});
  m_gap = 0;
  rememberFrames();
  // The manager may still move the window to where it kept it: the place is
  // held for a few ticks.
  m_settleTicks = kSettleTicks;
}

void WindowPairing::maximizeOrRestore() {
  Moniteur *m = m_monitor;
  if (m->isMaximized()) {
    setPaired(true);
    m_parts.B_MAX_MIN->setIcon(m_parts.ICO_MAX->icon());
    m->setWindowState(m->windowState() & ~Qt::WindowMaximized);
  } else {
    setPaired(false);
    m->setWindowState(m->windowState() | Qt::WindowMaximized);
    m_parts.B_MAX_MIN->setIcon(m_parts.ICO_MIN->icon());
  }
}

void WindowPairing::enforceMinimumSize() {
  Moniteur *m = m_monitor;
  // A maximized or minimized window takes no size of ours.
  if (m->windowState() & kSizeStates)
    return;
  const int minWidth = outerWidth(m_top);
  if (outerWidth(m) < minWidth)
    m->resize(m->width() + Twips::toPixels(minWidth - outerWidth(m)), m->height());
  if (outerHeight(m) < kMinOuterHeight)
    m->resize(m->width(), m->height() + Twips::toPixels(kMinOuterHeight - outerHeight(m)));
}

void WindowPairing::layoutMonitor() {
  Moniteur *m = m_monitor;
  m_layoutFrame = FrameWatch::margins(m);
  enforceMinimumSize();
  const int frameTop = Twips::fromPixels(m_parts.FR_MONITOR->y());
  const int frameWidth = outerWidth(m) - 100;
  const int frameHeight = outerHeight(m) - frameTop - 400;
  setWidth(m_parts.FR_MONITOR, frameWidth);
  setHeight(m_parts.FR_MONITOR, frameHeight);
  // The view follows the frame as it now is, so a refused frame size still
  // leaves the view inside it.
  const int shownFrameWidth =
      frameWidth >= 0 ? frameWidth : Twips::fromPixels(m_parts.FR_MONITOR->width());
  const int shownFrameHeight =
      frameHeight >= 0 ? frameHeight : Twips::fromPixels(m_parts.FR_MONITOR->height());
  setWidth(m_parts.ECRALL, shownFrameWidth - 100);
  setHeight(m_parts.ECRALL, shownFrameHeight - 1550);
  for (QPushButton *send : m_parts.SEND)
    setLeft(send, outerWidth(m) - 3700 + Twips::fromPixels(send->width()));
  setWidth(m_parts.TXT_SEND, outerWidth(m) - 3000);
  setLeft(m_parts.B_MAX_MIN, outerWidth(m) - 400);
  // The footer strip is docked to the bottom edge over the whole client width.
  const int footer = Twips::toPixels(kFooterHeight);
  m_parts.PIC_FOOTER->setGeometry(0, m->height() - footer, m->width(), footer);
}
