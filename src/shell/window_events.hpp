#pragma once

#include <string_view>

namespace brisel::shell {

enum class WindowEvent { close_requested, focused, unfocused, moved, resized };

// What the window-event handler decides for one event.
enum class WindowEventOutcome { default_handling, hide_instead_of_close };

// Closing "main" or "scratchpad" only hides them; every other window and event keeps the
// shell's own handling.
WindowEventOutcome on_window_event(std::string_view label, WindowEvent event);

}  // namespace brisel::shell
