/*
 * Opens and closes X connections that are entered in a shared, mutex-guarded list, which the
 * process-wide Xlib error handler consults to decide whether an error is dropped or passed on.
 */
#include "platform/linux/x11_display.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace brisel::platform::linux_x11 {
namespace {

std::mutex registry_mutex;
std::vector<Display*> our_displays;
XErrorHandler previous_handler = nullptr;

int ignore_our_errors(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(registry_mutex);
    if (std::ranges::find(our_displays, display) != our_displays.end()) {
      return 0;
    }
  }
  return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

void install_handler_once() {
  static std::once_flag once;
  // Once only: a second call would get ignore_our_errors back as the previous handler, which would
  // then call itself without end.
  std::call_once(once, [] { previous_handler = XSetErrorHandler(ignore_our_errors); });
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
  {
    std::lock_guard lock(registry_mutex);
    // Taken off the list before the close frees it, as a later connection may get the same
    // address.
    std::erase(our_displays, display);
  }
  XCloseDisplay(display);
}

void XFreeDeleter::operator()(void* data) const {
  if (data != nullptr) {
    XFree(data);
  }
}

std::expected<DisplayPtr, std::string> open_display() {
  install_handler_once();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = XDisplayName(nullptr);
    return std::unexpected("cannot open the X display " + std::string(name != nullptr ? name : ""));
  }
  std::lock_guard lock(registry_mutex);
  our_displays.push_back(display);
  return DisplayPtr(display);
}

}  // namespace brisel::platform::linux_x11
