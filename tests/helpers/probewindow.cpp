#include "probewindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

ProbeWindow::ProbeWindow(const QString &display) {
  const QByteArray name = display.toLocal8Bit();
  m_connection = xcb_connect(name.constData(), nullptr);
  if (xcb_connection_has_error(m_connection))
    return;
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
  if (!screen)
    return;
  const char atom[] = "WM_STATE";
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
      m_connection, xcb_intern_atom(m_connection, 0, std::strlen(atom), atom), nullptr);
  if (reply)
    m_wmState = reply->atom;
  std::free(reply);
  const xcb_window_t window = xcb_generate_id(m_connection);
  xcb_generic_error_t *error =
      xcb_request_check(m_connection, xcb_create_window_checked(m_connection, XCB_COPY_FROM_PARENT,
                                                                window, screen->root, 0, 0, 16, 16,
                                                                0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                                screen->root_visual, 0, nullptr));
  if (error) {
    std::free(error);
    return;
  }
  m_window = window;
  const char title[] = "desktop probe";
  xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                      XCB_ATOM_STRING, 8, std::strlen(title), title);
}

ProbeWindow::~ProbeWindow() {
  // The server destroys the window with the connection.
  xcb_disconnect(m_connection);
}

bool ProbeWindow::valid() const {
  return !xcb_connection_has_error(m_connection) && m_window != 0 && m_wmState != 0;
}

void ProbeWindow::map() {
  if (!valid())
    return;
  xcb_map_window(m_connection, m_window);
  std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool ProbeWindow::managed() const {
  if (!valid())
    return false;
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      m_connection, xcb_get_property(m_connection, 0, m_window, m_wmState, XCB_ATOM_ANY, 0, 2),
      nullptr);
  const bool found = reply && reply->type != XCB_ATOM_NONE;
  std::free(reply);
  return found;
}
