/*
 * Finds the focused window's process, and activates another process's window, by reading
 * properties of the root and client windows and sending the window manager a request. Both public
 * methods hold the mutex throughout, since they share one Xlib connection. The constructor opens
 * that connection and creates a tiny window through which activation asks for the server's clock.
 * Without a display the object reports an empty process and activates nothing.
 */
#include "platform/linux/x11_window_focus.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace brisel::platform::linux_x11 {
namespace {

// Source indication of a _NET_ACTIVE_WINDOW request: 2 is a pager, which acts for the user.
constexpr long source_pager = 2;

// The format-32 items of a window property as longs; empty when it is missing.
std::vector<unsigned long> read_longs(Display* display, Window window, const char* name,
                                      Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False,
                         type, &actual_type, &format, &items, &after, &data);
  const XPtr<unsigned char> owner(data);
  // A missing property still returns Success, with type None, so the type test is what catches it.
  if (status != Success || actual_type != type || format != 32 || data == nullptr || items == 0) {
    return {};
  }
  std::vector<unsigned long> values(items);
  // Format-32 items come as longs.
  std::memcpy(values.data(), data, items * sizeof(unsigned long));
  return values;
}

std::optional<unsigned long> read_long(Display* display, Window window, const char* name,
                                       Atom type) {
  const auto values = read_longs(display, window, name, type);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::int32_t window_pid(Display* display, Window window) {
  const auto pid = read_long(display, window, "_NET_WM_PID", XA_CARDINAL);
  return pid ? static_cast<std::int32_t>(*pid) : 0;
}

// The managed windows, topmost first.
std::vector<unsigned long> windows_top_down(Display* display) {
  const Window root = DefaultRootWindow(display);
  auto windows = read_longs(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  if (windows.empty()) windows = read_longs(display, root, "_NET_CLIENT_LIST", XA_WINDOW);
  // The stacking list runs from bottom to top, so {10, 11, 12} comes back as {12, 11, 10}. The
  // fallback list is in mapping order, which makes the newest window first instead.
  return {windows.rbegin(), windows.rend()};
}

}  // namespace

X11WindowFocus::X11WindowFocus() {
  auto display = open_display();
  if (!display) return;
  display_ = std::move(*display);
  Display* const d = display_.get();
  clock_window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, 0);
  // Without this selection the server would send no property events, and server_time would wait
  // forever.
  XSelectInput(d, clock_window_, PropertyChangeMask);
  XFlush(d);
}

X11WindowFocus::~X11WindowFocus() {
  // The body runs before the members are destroyed, so the connection is still open here.
  if (display_ && clock_window_ != 0) XDestroyWindow(display_.get(), clock_window_);
}

FrontmostProcess X11WindowFocus::frontmost_process() {
  const std::lock_guard lock(mutex_);
  if (!display_) return {};
  Display* const display = display_.get();
  const auto active =
      read_long(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active || *active == None) return {};
  const std::int32_t pid = window_pid(display, *active);
  return {.pid = pid, .is_self = pid != 0 && pid == ::getpid()};
}

bool X11WindowFocus::activate_process(std::int32_t pid) {
  const std::lock_guard lock(mutex_);
  // Windows without _NET_WM_PID read as 0, so a pid of 0 would match the first of them.
  if (!display_ || pid <= 0) return false;
  Display* const display = display_.get();
  for (const unsigned long window : windows_top_down(display)) {
    // A window that went away meanwhile reads as no pid and is passed over.
    if (window_pid(display, window) != pid) continue;
    XClientMessageEvent message{};
    message.type = ClientMessage;
    message.window = window;
    message.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    message.format = 32;
    const std::array<long, 5> data{source_pager, static_cast<long>(server_time()), 0, 0, 0};
    std::memcpy(&message.data, data.data(), sizeof data);
    XEvent request{};
    std::memcpy(&request, &message, sizeof message);
    // The window manager listens on the root window with these masks, so the request goes there
    // and names its target in the window field.
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    // Says that the request was sent; the window manager may still decline it.
    return true;
  }
  return false;
}

// The server's time now: the time stamp of the change an empty append makes to a property of
// our own window.
unsigned long X11WindowFocus::server_time() {
  // Runs under the lock that activate_process holds; taking the non-recursive mutex here again
  // would deadlock.
  Display* const display = display_.get();
  const Atom atom = XInternAtom(display, "_BRISEL_SERVER_TIME", False);
  XChangeProperty(display, clock_window_, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event{};
  // Flushes the buffered change, then blocks until its event arrives and takes it off the queue,
  // so the next call cannot pick up this older time.
  XWindowEvent(display, clock_window_, PropertyChangeMask, &event);
  XPropertyEvent change{};
  std::memcpy(&change, &event, sizeof change);
  return change.time;
}

}  // namespace brisel::platform::linux_x11
