#include "shell/state_bridge.hpp"

#include <string>

namespace brisel::shell {
namespace {

template <class T>
std::optional<T> optional_of(ShellValue<T> value) {
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A query answered on the main thread; none when the window or the answer is missing, or when
// the loop stops before it could answer.
template <class F>
auto ask_main(Shell& shell, F query) {
  return shell.run_on_main_for(std::move(query)).value_or(std::nullopt);
}

}  // namespace

template <class F>
void ShellBridge::post(std::string_view label, F change) {
  // The closure holds the shell, not this bridge: a bridge may be a short-lived helper that is
  // gone by the time the main loop runs the change.
  shell_.post_to_main([&shell = shell_, label = std::string(label), change = std::move(change)] {
    (void)change(shell, label);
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
  shell_.post_to_main([&shell = shell_] { shell.show_application(); });
}

bool ShellBridge::window_focused(std::string_view label) {
  return shell_.run_on_main_for([&] { return shell_.is_focused(label).value_or(false); })
      .value_or(false);
}

std::optional<PhysicalPosition> ShellBridge::outer_position(std::string_view label) {
  return ask_main(shell_, [&] { return optional_of(shell_.outer_position(label)); });
}

std::optional<PhysicalSize> ShellBridge::outer_size(std::string_view label) {
  return ask_main(shell_, [&] { return optional_of(shell_.outer_size(label)); });
}

void ShellBridge::set_size(std::string_view label, PhysicalSize size) {
  post(label, [size](Shell& shell, const std::string& l) { return shell.set_size(l, size); });
}

void ShellBridge::set_position(std::string_view label, PhysicalPosition position) {
  post(label,
       [position](Shell& shell, const std::string& l) { return shell.set_position(l, position); });
}

void ShellBridge::show_without_focus(std::string_view label) {
  // The overlay and the bar are panels that never accept the focus, so showing them leaves
  // the user's application focused.
  show_window(label);
}

void ShellBridge::hide(std::string_view label) {
  post(label, [](Shell& shell, const std::string& l) { return shell.hide_window(l); });
}

std::optional<Monitor> ShellBridge::current_monitor(std::string_view label) {
  return ask_main(shell_, [&] { return optional_of(shell_.current_monitor(label)); });
}

std::optional<Monitor> ShellBridge::monitor_at(PhysicalPosition point) {
  return ask_main(shell_, [&] { return optional_of(shell_.monitor_from_point(point)); });
}

std::optional<Monitor> ShellBridge::primary_monitor() {
  return ask_main(shell_, [&] { return optional_of(shell_.primary_monitor()); });
}

std::optional<PhysicalPosition> ShellBridge::cursor_position() {
  return ask_main(shell_, [&] { return optional_of(shell_.cursor_position()); });
}

bool ShellBridge::notify_pointer_motion(std::function<void()> moved) {
  return shell_.run_on_main_for([&] { return shell_.notify_pointer_motion(std::move(moved)); })
      .value_or(false);
}

}  // namespace brisel::shell
