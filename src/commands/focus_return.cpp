/*
 * Reads the bar's remembered target under its lock, and hands the focus back to one, trying an own
 * window before a process.
 */
#include "commands/focus_return.hpp"

namespace brisel::commands {

feedback::BarTarget last_frontmost_app(feedback::Briselbar& bar) {
  const auto state = bar.lock_bar_state();
  return state->target.value_or(feedback::BarTarget{});
}

void activate_app_by_pid(shell::Shell& shell, platform::WindowFocus& focus,
                         const feedback::BarTarget& target) {
  // A window label settles it: even when that window is gone, the pid is not tried.
  if (target.own_window) {
    if (shell.has_window(*target.own_window)) (void)shell.focus_window(*target.own_window);
    return;
  }
  if (target.pid == 0 || !focus.frontmost_process().is_self) return;
  (void)focus.activate_process(target.pid);
}

}  // namespace brisel::commands
