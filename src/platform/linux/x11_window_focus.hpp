#pragma once

#include <mutex>

#include "platform/linux/x11_display.hpp"
#include "platform/window_focus.hpp"

namespace brisel::platform::linux_x11 {

// Focus through the window manager's EWMH interface: the focused window is _NET_ACTIVE_WINDOW,
// a process's windows are found by _NET_WM_PID among _NET_CLIENT_LIST_STACKING, and one is
// activated by a _NET_ACTIVE_WINDOW request that names a pager as its source (which window
// managers honour without focus-stealing checks) and the current server time.
class X11WindowFocus final : public WindowFocus {
 public:
  X11WindowFocus();
  ~X11WindowFocus() override;
  X11WindowFocus(const X11WindowFocus&) = delete;
  X11WindowFocus& operator=(const X11WindowFocus&) = delete;

  FrontmostProcess frontmost_process() override;
  bool activate_process(std::int32_t pid) override;

 private:
  unsigned long server_time();

  std::mutex mutex_;
  DisplayPtr display_;
  // An unmapped window of our own, whose property changes tell the server time.
  unsigned long clock_window_ = 0;
};

}  // namespace brisel::platform::linux_x11
