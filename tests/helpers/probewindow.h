#pragma once

#include <QString>

#include <cstdint>

struct xcb_connection_t;

// A small window of the tests' own on an X display, on a connection of its
// own, that tells whether a window manager has taken it in: a manager puts
// WM_STATE on every window that it manages (ICCCM). Asking for the window to
// be shown is also an event that reaches the manager, which is what wakes a
// manager that read earlier requests while it was still starting.
class ProbeWindow {
public:
  explicit ProbeWindow(const QString &display);
  ~ProbeWindow();
  ProbeWindow(const ProbeWindow &) = delete;
  ProbeWindow &operator=(const ProbeWindow &) = delete;

  // Whether the connection and the window could be made.
  bool valid() const;
  // Asks for the window to be shown, and returns once the server has
  // handled the request, so a manager has it from then on.
  void map();
  // Whether a window manager has put WM_STATE on the window.
  bool managed() const;

private:
  xcb_connection_t *m_connection = nullptr;
  uint32_t m_window = 0;
  uint32_t m_wmState = 0;
};
