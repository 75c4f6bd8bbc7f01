#include "shell/gtk/pointer_motion.hpp"

#include <X11/extensions/XInput2.h>

#include <array>
#include <utility>

namespace brisel::shell::gtk {

PointerMotionWatch::PointerMotionWatch(Display* display) : display_(display) {
  int event_base = 0;
  int error_base = 0;
  if (XQueryExtension(display_, "XInputExtension", &opcode_, &event_base, &error_base) == 0) {
    opcode_ = -1;
  }
}

PointerMotionWatch::~PointerMotionWatch() {
  if (moved_) select_raw_motion(false);
}

bool PointerMotionWatch::arm(std::function<void()> moved) {
  if (opcode_ < 0) return false;
  if (!moved_) select_raw_motion(true);
  moved_ = std::move(moved);
  return true;
}

bool PointerMotionWatch::handle_event(const XEvent& event) {
  const bool input_event = event.type == GenericEvent && event.xcookie.extension == opcode_;
  if (input_event && event.xcookie.evtype == XI_RawMotion) {
    fire();
    return true;
  }
  // A pointer that jumps (XWarpPointer, as scripts and some window managers move it) makes no
  // raw motion, but it still enters and leaves windows: one of this program's tells as much.
  // The toolkit needs these events too, so they are never taken.
  const bool crossing = input_event
                            ? event.xcookie.evtype == XI_Enter || event.xcookie.evtype == XI_Leave
                            : event.type == EnterNotify || event.type == LeaveNotify;
  if (crossing) fire();
  return false;
}

void PointerMotionWatch::fire() {
  if (!moved_) return;
  select_raw_motion(false);
  // Taken out first: the call may arm the watch again.
  const auto moved = std::exchange(moved_, nullptr);
  moved();
}

// Raw events go to the root window only. The selection is this client's own for the master
// devices; the toolkit's selections on the root window are for all devices and stay as they are.
void PointerMotionWatch::select_raw_motion(bool selected) {
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  if (selected) XISetMask(bits.data(), XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
  XFlush(display_);
}

}  // namespace brisel::shell::gtk
