#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/accessibility.hpp"

namespace brisel::platform::linux_desktop {

// The focused text field of the frontmost application over AT-SPI (libatspi).
//
// libatspi is not thread-safe, keeps process-wide state and shares its bus connection with
// GTK's own accessibility bridge, which answers other readers on the GTK main loop. So every
// libatspi call of this reader runs on the GLib default main context (the GTK main loop):
// a caller on another thread posts the work there and waits at most `wait`, and a main loop
// that does not answer in time gives none. Each bus call is bounded by `call_timeout`, and the
// bus itself is first looked for off the main loop, so that a missing bus never stalls it.
class AtspiAccessibility final : public Accessibility {
 public:
  struct Options {
    // The process of the focused window; 0 when there is none or it is unknown.
    std::function<std::int32_t()> frontmost_pid;
    std::chrono::milliseconds call_timeout{300};
    std::chrono::milliseconds wait{3'000};
  };

  explicit AtspiAccessibility(Options options);

  std::unique_ptr<AccessibleField> focused_field() override;

 private:
  Options options_;
};

}  // namespace brisel::platform::linux_desktop
