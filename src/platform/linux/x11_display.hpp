#pragma once

#include <expected>
#include <memory>
#include <string>

// Xlib's connection type, declared here so that Xlib's macros (None, True, Status...) stay
// out of the headers that other code includes.
struct _XDisplay;

namespace brisel::platform::linux_x11 {

using XDisplay = ::_XDisplay;

struct DisplayCloser {
  void operator()(XDisplay* display) const;
};
using DisplayPtr = std::unique_ptr<XDisplay, DisplayCloser>;

// A connection of our own to the X server named by DISPLAY. X errors on it (a window that
// went away while we read it) are ignored instead of ending the process; errors on other
// connections go to the handler that was installed before ours.
std::expected<DisplayPtr, std::string> open_display();

// Frees memory that Xlib handed out.
struct XFreeDeleter {
  void operator()(void* data) const;
};
template <class T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

}  // namespace brisel::platform::linux_x11
