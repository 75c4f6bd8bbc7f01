#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/feedback_state.hpp"
#include "state/window_host.hpp"

namespace brisel::test {

// A desktop in memory: windows by label, monitors, a cursor, and the events sent to pages.
class FakeWindowHost final : public state::WindowHost {
 public:
  struct Window {
    state::PhysicalRect rect;
    bool visible = false;
    bool focused = false;
    int shows = 0;
    int hides = 0;
    int moves = 0;
  };

  std::map<std::string, Window, std::less<>> windows;
  std::vector<state::Monitor> monitors;  // the first is the primary
  std::optional<state::PhysicalPoint> cursor;
  std::vector<std::pair<std::string, std::string>> events;
  int queries = 0;  // every question asked of the desktop

  Window& add_window(const std::string& label, state::PhysicalRect rect = {});
  Window& window(std::string_view label);
  [[nodiscard]] std::vector<std::string> payloads(std::string_view event) const;

  void emit(std::string_view event, std::string payload_json) override;
  bool window_exists(std::string_view label) override;
  bool window_focused(std::string_view label) override;
  std::optional<state::PhysicalPoint> outer_position(std::string_view label) override;
  std::optional<state::PhysicalSize> outer_size(std::string_view label) override;
  void set_size(std::string_view label, state::PhysicalSize size) override;
  void set_position(std::string_view label, state::PhysicalPoint position) override;
  void show_without_focus(std::string_view label) override;
  void hide(std::string_view label) override;
  std::optional<state::Monitor> current_monitor(std::string_view label) override;
  std::optional<state::Monitor> monitor_at(state::PhysicalPoint point) override;
  std::optional<state::Monitor> primary_monitor() override;
  std::optional<state::PhysicalPoint> cursor_position() override;
};

// The part of the application state that the overlay and the bar use.
class FakeFeedbackState final : public state::FeedbackState {
 public:
  state::Settings settings;
  std::uint8_t hold_key = 0;
  std::string phase = "idle";

  [[nodiscard]] state::Settings read_settings() const override { return settings; }
  [[nodiscard]] std::uint8_t hold_key_code() const override { return hold_key; }
  void store_phase(std::string_view value) override { phase = value; }
  [[nodiscard]] std::string current_phase() const override { return phase; }
};

// A monitor whose work area is its whole surface.
state::Monitor make_monitor(std::string name, state::PhysicalRect work_area, double scale);

}  // namespace brisel::test
