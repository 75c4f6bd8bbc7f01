/*
 * Implements the shell-facing actions purely through the AppEvents interface, with a second launch
 * taking the same path as show_main_window.
 */
#include "state/app_events.hpp"

namespace brisel::state {

void emit_account_changed(AppEvents& events) { events.emit("brisel://account", "null"); }

void show_main_window(AppEvents& events) {
  constexpr std::string_view main = "main";
  if (events.window_exists(main)) {
    // Focus comes last, because a minimized or hidden window cannot usefully take it.
    events.unminimize_window(main);
    events.show_window(main);
    events.focus_window(main);
  }
  events.show_application();
}

void single_instance_callback(AppEvents& events, const std::vector<std::string>& /*arguments*/,
                              const std::string& /*working_directory*/) {
  show_main_window(events);
}

}  // namespace brisel::state
