#pragma once

#include <QString>

#include <cstdint>

struct xcb_connection_t;

// A small window of the tests' own on an X display, on a connection of its
// own. Shown, it tells whether a window manager has taken it in: a manager
// puts WM_STATE on every window that it manages (ICCCM). Left unshown, it
// can ask the manager for the frame it would draw around it (EWMH), which
// only the manager's event handling answers, and which leaves nothing behind
// in the manager: no window to manage, no focus to move.
class ProbeWindow {
public:
  explicit ProbeWindow(const QString &display);
  ~ProbeWindow();
  ProbeWindow(const ProbeWindow &) = delete;
  ProbeWindow &operator=(const ProbeWindow &) = delete;

  // Whether the connection and the window could be made.
  bool valid() const;
  // Each of these asks returns once the server has handled it, so a window
  // manager has it from then on.
  void map();
  void requestFrameExtents();
  // Whether a window manager has put WM_STATE on the window.
  bool managed() const;
  // Whether a window manager has published the frame it would draw.
  bool hasFrameExtents() const;

private:
  bool hasProperty(uint32_t atom) const;
  void roundTrip();

  xcb_connection_t *m_connection = nullptr;
  uint32_t m_root = 0;
  uint32_t m_window = 0;
  uint32_t m_wmState = 0;
  uint32_t m_requestFrameExtents = 0;
  uint32_t m_frameExtents = 0;
};
