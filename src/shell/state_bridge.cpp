#include "shell/state_bridge.hpp"

#include <string>
#include <type_traits>

namespace brisel::shell {
namespace {

state::Monitor to_state(const Monitor& monitor) {
  return state::Monitor{
      .name = {},
      .bounds = {{monitor.position.x, monitor.position.y},
                 {monitor.size.width, monitor.size.height}},
      .work_area = {{monitor.work_area_position.x, monitor.work_area_position.y},
                    {monitor.work_area_size.width, monitor.work_area_size.height}},
      .scale_factor = monitor.scale_factor,
  };
}

template <class T, class F>
auto optional_of(const ShellValue<T>& value, F convert)
    -> std::optional<std::invoke_result_t<F, const T&>> {
  if (!value) {
    return std::nullopt;
  }
  return convert(*value);
}

}  // namespace

template <class F>
void ShellBridge::post(std::string_view label, F change) {
  shell_.post_to_main([this, label = std::string(label), change = std::move(change)] {
    (void)change(shell_, label);
  });
}

void ShellBridge::emit(std::string_view event, std::string payload_json) {
  // Emitting never fails a caller.
  (void)shell_.emit(event, payload_json);
}

bool ShellBridge::window_exists(std::string_view label) { return shell_.has_window(label); }

void ShellBridge::unminimize_window(std::string_view label) {
  post(label, [](Shell& shell, const std::string& l) { return shell.unminimize_window(l); });
}

void ShellBridge::show_window(std::string_view label) {
  post(label, [](Shell& shell, const std::string& l) { return shell.show_window(l); });
}

void ShellBridge::focus_window(std::string_view label) {
  post(label, [](Shell& shell, const std::string& l) { return shell.focus_window(l); });
}

void ShellBridge::show_application() {
  shell_.post_to_main([this] { shell_.show_application(); });
}

bool ShellBridge::window_focused(std::string_view label) {
  return shell_.run_on_main_for([&] { return shell_.is_focused(label).value_or(false); });
}

std::optional<state::PhysicalPoint> ShellBridge::outer_position(std::string_view label) {
  return shell_.run_on_main_for([&] {
    return optional_of<PhysicalPosition>(shell_.outer_position(label), [](PhysicalPosition p) {
      return state::PhysicalPoint{p.x, p.y};
    });
  });
}

std::optional<state::PhysicalSize> ShellBridge::outer_size(std::string_view label) {
  return shell_.run_on_main_for([&] {
    return optional_of<PhysicalSize>(shell_.outer_size(label), [](PhysicalSize s) {
      return state::PhysicalSize{s.width, s.height};
    });
  });
}

void ShellBridge::set_size(std::string_view label, state::PhysicalSize size) {
  post(label, [size](Shell& shell, const std::string& l) {
    return shell.set_size(l, PhysicalSize{size.width, size.height});
  });
}

void ShellBridge::set_position(std::string_view label, state::PhysicalPoint position) {
  post(label, [position](Shell& shell, const std::string& l) {
    return shell.set_position(l, PhysicalPosition{position.x, position.y});
  });
}

void ShellBridge::show_without_focus(std::string_view label) {
  // The overlay and the bar are panels that never accept the focus, so showing them leaves
  // the user's application focused.
  show_window(label);
}

void ShellBridge::hide(std::string_view label) {
  post(label, [](Shell& shell, const std::string& l) { return shell.hide_window(l); });
}

std::optional<state::Monitor> ShellBridge::current_monitor(std::string_view label) {
  return shell_.run_on_main_for(
      [&] { return optional_of<Monitor>(shell_.current_monitor(label), to_state); });
}

std::optional<state::Monitor> ShellBridge::monitor_at(state::PhysicalPoint point) {
  return shell_.run_on_main_for([&] {
    return optional_of<Monitor>(shell_.monitor_from_point(PhysicalPosition{point.x, point.y}),
                                to_state);
  });
}

std::optional<state::Monitor> ShellBridge::primary_monitor() {
  return shell_.run_on_main_for(
      [&] { return optional_of<Monitor>(shell_.primary_monitor(), to_state); });
}

std::optional<state::PhysicalPoint> ShellBridge::cursor_position() {
  return shell_.run_on_main_for([&] {
    return optional_of<PhysicalPosition>(shell_.cursor_position(), [](PhysicalPosition p) {
      return state::PhysicalPoint{p.x, p.y};
    });
  });
}

}  // namespace brisel::shell
