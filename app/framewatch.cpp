#include "framewatch.h"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xproto.h>

FrameWatch::FrameWatch(QObject *parent) : QObject(parent) {}

void FrameWatch::watch(QWidget *window) {
  m_windows.append(window);
  if (!m_installed) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_installed = true;
  }
}

void FrameWatch::stop() {
  if (m_installed)
    QCoreApplication::instance()->removeNativeEventFilter(this);
  m_installed = false;
  m_windows.clear();
}

QMargins FrameWatch::margins(const QWidget *window) {
  const QWindow *handle = window->windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

QRect FrameWatch::outer(const QWidget *window) {
  return window->geometry().marginsAdded(margins(window));
}

void FrameWatch::moveOuterTo(QWidget *window, QPoint topLeft) {
  // QWidget::move() would add the frame the widget saw at its last move,
  // which is not yet the frame drawn since.
  const QMargins frame = margins(window);
  window->setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), window->size()));
}

bool FrameWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
  if (eventType != "xcb_generic_event_t")
    return false;
  // The high bit marks an event sent by another client, the window manager.
  const auto *event = static_cast<const xcb_generic_event_t *>(message);
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
    return false;
  const auto *change = static_cast<const xcb_property_notify_event_t *>(message);
  for (const QPointer<QWidget> &window : m_windows) {
    if (window && window->internalWinId() == change->window) {
      emit propertyChanged();
      break;
    }
  }
  return false;
}
