/*
 * Asks the X server which window is active and reads that window's class and process id; its title
 * is read by a separate call. Both calls share the one connection opened in the constructor and
 * take turns on it under the mutex. A property that is missing or of an unexpected type becomes an
 * empty optional, so a window that has closed meanwhile reads as absent data.
 */
#include "platform/linux/x11_frontmost_app.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace brisel::platform::linux_x11 {
namespace {

// One property of a window as raw items; none when it is missing or of another type.
struct Property {
  XPtr<unsigned char> data;
  unsigned long items = 0;
  int format = 0;
};

std::optional<Property> read_property(Display* display, Window window, const char* name,
                                      Atom type) {
  const Atom atom = XInternAtom(display, name, False);
  Atom actual_type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 4 MiB are read and anything beyond is left out.
  const int status = XGetWindowProperty(display, window, atom, 0, 1 << 20, False, type,
                                        &actual_type, &format, &items, &after, &data);
  // Owned before the checks, because Xlib can return a buffer along with a mismatched type, and
  // the early return must free that too.
  Property property{XPtr<unsigned char>(data), items, format};
  if (status != Success || actual_type != type || data == nullptr) {
    return std::nullopt;
  }
  return property;
}

std::optional<unsigned long> read_cardinal(Display* display, Window window, const char* name,
                                           Atom type) {
  const auto property = read_property(display, window, name, type);
  if (!property || property->format != 32 || property->items == 0) {
    return std::nullopt;
  }
  // Format-32 items come as longs.
  unsigned long value = 0;
  std::memcpy(&value, property->data.get(), sizeof value);
  return value;
}

std::optional<std::string> legacy_name(Display* display, Window window) {
  XTextProperty text{};
  if (XGetWMName(display, window, &text) == 0 || text.value == nullptr) {
    return std::nullopt;
  }
  const XPtr<unsigned char> owner(text.value);
  char** list = nullptr;
  int count = 0;
  // Negative results are errors; a positive one counts characters that could not be converted, and
  // the text is still used.
  if (Xutf8TextPropertyToTextList(display, &text, &list, &count) < Success || count < 1) {
    return std::nullopt;
  }
  std::string name(list[0]);
  XFreeStringList(list);
  return name;
}

}  // namespace

X11FrontmostApp::X11FrontmostApp() {
  // On failure display_ stays empty and both methods return nothing; the connection is not tried
  // again.
  if (auto display = open_display()) {
    display_ = std::move(*display);
  }
}

std::optional<FrontmostWindow> X11FrontmostApp::frontmost() {
  std::lock_guard lock(mutex_);
  if (!display_) {
    return std::nullopt;
  }
  Display* display = display_.get();
  const auto active =
      read_cardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active || *active == None) {
    return std::nullopt;
  }
  const Window window = *active;
  FrontmostWindow result;
  result.window = window;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) != 0) {
    const XPtr<char> name_owner(hint.res_name);
    const XPtr<char> class_owner(hint.res_class);
    // The class wins over the instance name: "editor" with class "Editor" gives "Editor", while an
    // empty or missing class gives "editor".
    const char* app_class =
        hint.res_class != nullptr && *hint.res_class != '\0' ? hint.res_class : hint.res_name;
    if (app_class != nullptr) {
      result.id = app_class;
      result.name = app_class;
    }
  }
  if (const auto pid = read_cardinal(display, window, "_NET_WM_PID", XA_CARDINAL)) {
    result.pid = static_cast<std::int32_t>(*pid);
  }
  return result;
}

std::optional<std::string> X11FrontmostApp::window_title(const FrontmostWindow& window) {
  std::lock_guard lock(mutex_);
  if (!display_ || window.window == 0) {
    return std::nullopt;
  }
  Display* display = display_.get();
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  // At format 8 the item count is the length in bytes. A title that is set but empty is returned
  // empty, without falling back to WM_NAME.
  if (const auto property = read_property(display, window.window, "_NET_WM_NAME", utf8);
      property && property->format == 8) {
    return std::string(reinterpret_cast<const char*>(property->data.get()), property->items);
  }
  return legacy_name(display, window.window);
}

}  // namespace brisel::platform::linux_x11
