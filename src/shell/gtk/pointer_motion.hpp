#pragma once

#include <X11/Xlib.h>

#include <functional>

namespace brisel::shell::gtk {

// Tells once that the pointer moved anywhere on the desktop, from X input's raw motion events on
// the root window, or that it entered or left one of this program's windows (a pointer moved
// by a warp makes no raw motion), or that the monitors changed. Raw motion is asked of the X server
// only while somebody waits for it, so a caller that waits instead of asking for the pointer again
// and again costs nothing while the pointer rests. Main thread only.
class PointerMotionWatch {
 public:
  // Inactive (arm() fails) when the display has no X input extension.
  explicit PointerMotionWatch(Display* display);
  ~PointerMotionWatch();
  PointerMotionWatch(const PointerMotionWatch&) = delete;
  PointerMotionWatch& operator=(const PointerMotionWatch&) = delete;

  // Calls `moved` once, from the main loop, at the next motion; replaces a call not yet made.
  // False, and `moved` is dropped, when this display cannot tell.
  bool arm(std::function<void()> moved);
  // Whether the event was the raw motion this watch selected, which nobody else wants; the
  // waiting call runs from here, for a crossing of one of the program's windows too.
  bool handle_event(const XEvent& event);
  // Makes the waiting call now, as if the pointer had moved (the monitors changed under it).
  void fire();

 private:
  void select_raw_motion(bool selected);

  Display* display_;
  int opcode_ = -1;
  std::function<void()> moved_;
};

}  // namespace brisel::shell::gtk
