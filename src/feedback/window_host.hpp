#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.hpp"

namespace brisel::feedback {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalRect;
using platform::PhysicalSize;

// The window work that the overlay and the floating bar need, by window label. Callable from any
// thread. Queries answer none when the window or the answer is missing; failures of the other
// calls are swallowed, as no caller acts on them. Showing and hiding are carried out on the main
// thread, fire-and-forget; showing never takes the keyboard focus.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Sends an event with a JSON payload to every page.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  [[nodiscard]] virtual bool window_exists(std::string_view label) = 0;
  [[nodiscard]] virtual bool window_focused(std::string_view label) = 0;
  [[nodiscard]] virtual std::optional<PhysicalPosition> outer_position(std::string_view label) = 0;
  [[nodiscard]] virtual std::optional<PhysicalSize> outer_size(std::string_view label) = 0;
  virtual void set_size(std::string_view label, PhysicalSize size) = 0;
  virtual void set_position(std::string_view label, PhysicalPosition position) = 0;
  virtual void show_without_focus(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;

  [[nodiscard]] virtual std::optional<Monitor> current_monitor(std::string_view label) = 0;
  [[nodiscard]] virtual std::optional<Monitor> monitor_at(PhysicalPosition point) = 0;
  [[nodiscard]] virtual std::optional<Monitor> primary_monitor() = 0;
  [[nodiscard]] virtual std::optional<PhysicalPosition> cursor_position() = 0;
  // Calls `moved` once, on the main thread, the next time the pointer moves or the monitors
  // change; a pointer that jumps is told at least when it enters or leaves one of the program's
  // windows, the bar's among them. A later call replaces one not yet made. False where the
  // desktop cannot tell, and `moved` is then never called.
  // A sink: the desktops that can tell keep the callback, so it is taken by value.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual bool notify_pointer_motion(std::function<void()> /*moved*/) { return false; }
};

}  // namespace brisel::feedback
