/*
 * Opens its own XCB connection to a display, interns the three atoms it needs and creates a 16x16
 * window titled "desktop probe" on the first screen's root. Any failure in the constructor returns
 * early and leaves a member zero, so valid() is false and map, requestFrameExtents and the
 * property checks do nothing. The asks end with a round trip, and the checks read the window's
 * properties directly from the server.
 */
#include "probewindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

uint32_t intern(xcb_connection_t *connection, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  // Without a reply the atom is XCB_ATOM_NONE, which is 0, so valid() then reports the probe as
  // unusable.
  const uint32_t atom = reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

} // namespace

ProbeWindow::ProbeWindow(const QString &display) {
  const QByteArray name = display.toLocal8Bit();
  m_connection = xcb_connect(name.constData(), nullptr);
  if (xcb_connection_has_error(m_connection))
    return;
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
  if (!screen)
    return;
  m_root = screen->root;
  m_wmState = intern(m_connection, "WM_STATE");
  m_requestFrameExtents = intern(m_connection, "_NET_REQUEST_FRAME_EXTENTS");
  m_frameExtents = intern(m_connection, "_NET_FRAME_EXTENTS");
  const xcb_window_t window = xcb_generate_id(m_connection);
  // The checked request waits for the server's answer, so a failed creation is caught here rather
  // than surfacing later as an asynchronous error.
  xcb_generic_error_t *error = xcb_request_check(
      m_connection,
      xcb_create_window_checked(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 16, 16, 0,
                                XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr));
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
  return !xcb_connection_has_error(m_connection) && m_window != 0 && m_wmState != 0 &&
         m_requestFrameExtents != 0 && m_frameExtents != 0;
}

void ProbeWindow::roundTrip() {
  // GetInputFocus needs a reply, and the server answers requests in order, so every request sent
  // before it has been handled once this returns.
  std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void ProbeWindow::map() {
  if (!valid())
    return;
  xcb_map_window(m_connection, m_window);
  roundTrip();
}

void ProbeWindow::requestFrameExtents() {
  if (!valid())
    return;
  // Sent to the root window, where the manager listens (EWMH: no data).
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = m_window;
  message.type = m_requestFrameExtents;
  // Sent to the root with the substructure masks, the message reaches only a client that selected
  // them there, which is the window manager. propagate is 0, so it goes to no one else.
  xcb_send_event(m_connection, 0, m_root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&message));
  roundTrip();
}

bool ProbeWindow::hasProperty(uint32_t atom) const {
  if (!valid())
    return false;
  // Only whether the property exists matters, so at most 4 long-words are read. A reply type of
  // NONE means the window does not have the property.
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      m_connection, xcb_get_property(m_connection, 0, m_window, atom, XCB_ATOM_ANY, 0, 4), nullptr);
  const bool found = reply && reply->type != XCB_ATOM_NONE;
  std::free(reply);
  return found;
}

bool ProbeWindow::managed() const {
  return hasProperty(m_wmState);
}

bool ProbeWindow::hasFrameExtents() const {
  return hasProperty(m_frameExtents);
}
