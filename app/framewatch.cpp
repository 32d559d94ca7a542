#include "framewatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t *x11Connection() {
  auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The atoms of the window manager's state property, interned once per run.
struct StateAtoms {
  xcb_atom_t state = XCB_ATOM_NONE;
  xcb_atom_t maximizedVert = XCB_ATOM_NONE;
  xcb_atom_t maximizedHorz = XCB_ATOM_NONE;
  xcb_atom_t fullScreen = XCB_ATOM_NONE;
};

xcb_atom_t intern(xcb_connection_t *connection, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// Whether the window manager takes a position asked for this window as the
// client area's (static gravity) rather than the frame's outer corner. Qt
// names the gravity in the size hints after how it last placed the window.
bool placedByClientArea(xcb_connection_t *connection, xcb_window_t window) {
  // WM_NORMAL_HINTS: flags first, the gravity in the 18th field.
  constexpr uint32_t kHasGravity = 1u << 9;
  constexpr int kGravityField = 17;
  xcb_get_property_reply_t *reply =
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                              XCB_ATOM_WM_SIZE_HINTS, 0, kGravityField + 1),
                             nullptr);
  bool client = false;
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) / 4 > kGravityField) {
    const auto *hints = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    client = (hints[0] & kHasGravity) && hints[kGravityField] == XCB_GRAVITY_STATIC;
  }
  std::free(reply);
  return client;
}

const StateAtoms &stateAtoms(xcb_connection_t *connection) {
  static const StateAtoms atoms = {intern(connection, "_NET_WM_STATE"),
                                   intern(connection, "_NET_WM_STATE_MAXIMIZED_VERT"),
                                   intern(connection, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                                   intern(connection, "_NET_WM_STATE_FULLSCREEN")};
  return atoms;
}

// A window maximized in one direction only is still sized by the window
// manager in that direction, so either flag counts as maximized.
Qt::WindowStates statesOf(const StateAtoms &atoms, const xcb_atom_t *flags, int count) {
  Qt::WindowStates states;
  for (int i = 0; i < count; ++i) {
    if (flags[i] == atoms.maximizedVert || flags[i] == atoms.maximizedHorz)
      states |= Qt::WindowMaximized;
    else if (flags[i] == atoms.fullScreen)
      states |= Qt::WindowFullScreen;
  }
  return states;
}

} // namespace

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
  m_published.clear();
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
  const QPoint client = topLeft + QPoint(frame.left(), frame.top());
  // Qt asks for its size with every move, and the size that it holds while
  // the window manager takes a window out of the maximized state is the
  // screen's: the manager would give the window that size back after
  // restoring it. On X a framed window is asked for the position alone.
  xcb_connection_t *connection = x11Connection();
  if (connection && window->isVisible() && !frame.isNull() && window->internalWinId()) {
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    const QPoint asked = placedByClientArea(connection, id) ? client : topLeft;
    const std::array<uint32_t, 2> values = {static_cast<uint32_t>(asked.x()),
                                            static_cast<uint32_t>(asked.y())};
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values.data());
    xcb_flush(connection);
    return;
  }
  window->setGeometry(QRect(client, window->size()));
}

std::optional<Qt::WindowStates> FrameWatch::publishedStates(const QWidget *window) const {
  const auto it = m_published.constFind(window);
  if (it == m_published.cend())
    return std::nullopt;
  return *it;
}

void FrameWatch::readStates(QWidget *window) {
  xcb_connection_t *connection = x11Connection();
  if (!connection)
    return;
  const StateAtoms &atoms = stateAtoms(connection);
  // The list of flags is short; 64 of them cover every state a manager has.
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->internalWinId()),
                       atoms.state, XCB_ATOM_ATOM, 0, 64);
  xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
  Qt::WindowStates states;
  if (reply && reply->format == 32) {
    const auto *flags = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    states = statesOf(atoms, flags, xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  m_published.insert(window, states);
  emit statesPublished(window, states);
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
      if (xcb_connection_t *connection = x11Connection();
          connection && change->atom == stateAtoms(connection).state)
        readStates(window);
      emit propertyChanged();
      break;
    }
  }
  return false;
}
