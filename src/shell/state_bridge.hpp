#pragma once

#include "feedback/window_host.hpp"
#include "shell/shell.hpp"
#include "state/app_events.hpp"

namespace brisel::shell {

// Gives the state, overlay and bar code their windows and events through the shell. Window
// work runs on the main thread: changes are posted there, queries wait for their answer
// (inline when already on the main thread) and answer none, or false, once the loop stops.
// Posted changes hold the shell, not the bridge, so a bridge may be made for one call.
class ShellBridge final : public state::AppEvents, public feedback::WindowHost {
 public:
  explicit ShellBridge(Shell& shell) : shell_(shell) {}

  void emit(std::string_view event, std::string payload_json) override;
  [[nodiscard]] bool window_exists(std::string_view label) override;

  void unminimize_window(std::string_view label) override;
  void show_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void show_application() override;

  [[nodiscard]] bool window_focused(std::string_view label) override;
  [[nodiscard]] std::optional<PhysicalPosition> outer_position(std::string_view label) override;
  [[nodiscard]] std::optional<PhysicalSize> outer_size(std::string_view label) override;
  void set_size(std::string_view label, PhysicalSize size) override;
  void set_position(std::string_view label, PhysicalPosition position) override;
  void show_without_focus(std::string_view label) override;
  void hide(std::string_view label) override;

  [[nodiscard]] std::optional<Monitor> current_monitor(std::string_view label) override;
  [[nodiscard]] std::optional<Monitor> monitor_at(PhysicalPosition point) override;
  [[nodiscard]] std::optional<Monitor> primary_monitor() override;
  [[nodiscard]] std::optional<PhysicalPosition> cursor_position() override;
  bool notify_pointer_motion(std::function<void()> moved) override;

 private:
  // Runs a window change on the main thread without waiting for it.
  template <class F>
  void post(std::string_view label, F change);

  Shell& shell_;
};

}  // namespace brisel::shell
