/*
 * Tests the window's label, then the event, and answers with hiding only when both match; it keeps
 * no state.
 */
#include "shell/window_events.hpp"

namespace brisel::shell {

WindowEventOutcome on_window_event(std::string_view label, WindowEvent event) {
  if (label != "main" && label != "scratchpad") {
    return WindowEventOutcome::default_handling;
  }
  if (event != WindowEvent::close_requested) {
    return WindowEventOutcome::default_handling;
  }
  return WindowEventOutcome::hide_instead_of_close;
}

}  // namespace brisel::shell
