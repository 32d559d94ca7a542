#include "framedplacement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

FramedPlacement::FramedPlacement(QWidget *window, QPoint outerCorner)
    : QObject(window), m_window(window), m_corner(outerCorner) {
  window->installEventFilter(this);
}

bool FramedPlacement::eventFilter(QObject *watched, QEvent *event) {
  // A window manager that keeps the client where it was asked to be frames
  // it without moving it: the first paint after it shows is the sign then.
  const QEvent::Type type = event->type();
  const bool sign = type == QEvent::Move || type == QEvent::Show || type == QEvent::Paint ||
                    type == QEvent::WindowActivate;
  if (watched != m_window || !sign)
    return QObject::eventFilter(watched, event);
  const QWindow *handle = m_window->windowHandle();
  const QMargins frame = handle ? handle->frameMargins() : QMargins();
  // No frame yet: the window manager has not taken the window in.
  if (!m_window->isVisible() || frame.isNull())
    return QObject::eventFilter(watched, event);
  const QPoint client = m_corner + QPoint(frame.left(), frame.top());
  m_window->removeEventFilter(this);
  deleteLater();
  if (m_window->geometry().topLeft() != client)
    m_window->setGeometry(QRect(client, m_window->size()));
  return QObject::eventFilter(watched, event);
}
