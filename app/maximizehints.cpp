/*
 * Writes the window's _MOTIF_WM_HINTS property directly over XCB, so the window manager keeps
 * offering resize, move and maximize while the title bar is given only a border, resize handles
 * and a title. Off X, the native interface is null and nothing changes; a failed atom lookup also
 * leaves the window as Qt set it.
 */
#include "maximizehints.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr uint32_t kHasFunctions = 1;
constexpr uint32_t kHasDecorations = 2;
constexpr uint32_t kResize = 2;
constexpr uint32_t kMove = 4;
constexpr uint32_t kMaximize = 16;
constexpr uint32_t kBorder = 2;
constexpr uint32_t kResizeHandles = 4;
constexpr uint32_t kTitle = 8;

} // namespace

void MaximizeHints::keepMaximizeWithoutButton(QWidget *window) {
  auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection())
    return;
  xcb_connection_t *connection = x11->connection();
  const char name[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  if (!atom)
    return;
  // Words are flags, functions, decorations, input mode and status; flags 1|2 make the functions
  // and decorations words count, and the last two stay zero.
  const std::array<uint32_t, 5> hints = {kHasFunctions | kHasDecorations,
                                         kResize | kMove | kMaximize,
                                         kBorder | kResizeHandles | kTitle, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                      atom->atom, atom->atom, 32, hints.size(), hints.data());
  // XCB replies are malloc'd, so free releases it; the flush sends the property change without
  // waiting for Qt's next flush.
  std::free(atom);
  xcb_flush(connection);
}
