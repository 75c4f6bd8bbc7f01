/*
 * Probes the server behind $DISPLAY for the extensions that synthetic input and the key tap need,
 * and answers both input questions from the one cached result; the microphone answer is fixed.
 */
#include "platform/linux/x11_permissions.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace brisel::platform::linux_x11 {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

std::optional<bool> x_input_extensions_available() {
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    return std::nullopt;
  }
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor) == 0) {
    return false;
  }
  int opcode = 0;
  if (XQueryExtension(display.get(), "XInputExtension", &opcode, &event_base, &error_base) == 0) {
    return false;
  }
  // Goes in as the version wanted and comes back as the one the server offers: 2.0 fails the test
  // below, 2.2 and 3.0 pass.
  int xi_major = 2;
  int xi_minor = 2;
  return XIQueryVersion(display.get(), &xi_major, &xi_minor) == Success &&
         (xi_major > 2 || (xi_major == 2 && xi_minor >= 2));
}

std::string X11Permissions::microphone_permission() { return "granted"; }

bool X11Permissions::extensions_available() {
  std::lock_guard lock(mutex_);
  // An unreachable server leaves this empty, so the caller gets false now and the next call probes
  // again.
  if (!known_) {
    known_ = x_input_extensions_available();
  }
  return known_.value_or(false);
}

bool X11Permissions::accessibility_granted() { return extensions_available(); }

bool X11Permissions::input_monitoring_granted() { return extensions_available(); }

}  // namespace brisel::platform::linux_x11
