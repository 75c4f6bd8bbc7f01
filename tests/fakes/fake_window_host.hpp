#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feedback/window_host.hpp"
#include "state/feedback_state.hpp"

namespace brisel::test {

// A desktop in memory: windows by label, monitors, a cursor, and the events sent to pages.
class FakeWindowHost final : public feedback::WindowHost {
 public:
  struct Window {
    platform::PhysicalRect rect;
    bool visible = false;
    bool focused = false;
    int shows = 0;
    int hides = 0;
    int moves = 0;
  };

  std::map<std::string, Window, std::less<>> windows;
  std::vector<platform::Monitor> monitors;  // the first is the primary
  std::optional<platform::PhysicalPosition> cursor;
  std::vector<std::pair<std::string, std::string>> events;
  // Told of each event as it is sent, when set.
  std::function<void(std::string_view event, const std::string& payload)> on_emit;
  int queries = 0;  // every question asked of the desktop
  // Whether this desktop tells of pointer motion, and who waits for it.
  bool tells_pointer_motion = false;
  std::function<void()> motion_waiter;

  // The cursor moves: the one waiting for motion hears of it.
  void move_pointer(platform::PhysicalPosition to);

  Window& add_window(const std::string& label, platform::PhysicalRect rect = {});
  Window& window(std::string_view label);
  [[nodiscard]] std::vector<std::string> payloads(std::string_view event) const;

  void emit(std::string_view event, std::string payload_json) override;
  bool window_exists(std::string_view label) override;
  bool window_focused(std::string_view label) override;
  std::optional<platform::PhysicalPosition> outer_position(std::string_view label) override;
  std::optional<platform::PhysicalSize> outer_size(std::string_view label) override;
  void set_size(std::string_view label, platform::PhysicalSize size) override;
  void set_position(std::string_view label, platform::PhysicalPosition position) override;
  void show_without_focus(std::string_view label) override;
  void hide(std::string_view label) override;
  std::optional<platform::Monitor> current_monitor(std::string_view label) override;
  std::optional<platform::Monitor> monitor_at(platform::PhysicalPosition point) override;
  std::optional<platform::Monitor> primary_monitor() override;
  std::optional<platform::PhysicalPosition> cursor_position() override;
  bool notify_pointer_motion(std::function<void()> moved) override;
};

// The part of the application state that the overlay and the bar use.
class FakeFeedbackState final : public state::FeedbackState {
 public:
  state::Settings settings;
  std::uint8_t hold_key = 0;
  state::OverlayPhase phase = state::OverlayPhase::idle;

  [[nodiscard]] state::Settings read_settings() const override { return settings; }
  [[nodiscard]] std::uint8_t hold_key_code() const override { return hold_key; }
  void store_phase(state::OverlayPhase value) override { phase = value; }
  [[nodiscard]] state::OverlayPhase current_phase() const override { return phase; }
};

// A monitor whose work area is its whole surface.
platform::Monitor make_monitor(platform::PhysicalRect work_area, double scale);

}  // namespace brisel::test
