#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::state {

// Positions and sizes in physical pixels of the desktop.
struct PhysicalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalRect {
  PhysicalPoint position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalRect bounds;
  PhysicalRect work_area;  // without panels and docks
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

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
  [[nodiscard]] virtual std::optional<PhysicalPoint> outer_position(std::string_view label) = 0;
  [[nodiscard]] virtual std::optional<PhysicalSize> outer_size(std::string_view label) = 0;
  virtual void set_size(std::string_view label, PhysicalSize size) = 0;
  virtual void set_position(std::string_view label, PhysicalPoint position) = 0;
  virtual void show_without_focus(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;

  [[nodiscard]] virtual std::optional<Monitor> current_monitor(std::string_view label) = 0;
  [[nodiscard]] virtual std::optional<Monitor> monitor_at(PhysicalPoint point) = 0;
  [[nodiscard]] virtual std::optional<Monitor> primary_monitor() = 0;
  [[nodiscard]] virtual std::optional<PhysicalPoint> cursor_position() = 0;
};

}  // namespace brisel::state
