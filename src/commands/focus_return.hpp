#pragma once

#include "feedback/briselbar.hpp"
#include "platform/window_focus.hpp"
#include "shell/shell.hpp"

namespace brisel::commands {

// Where the user was when the cursor came onto the bar: a copy of the bar's remembered target,
// the empty target (no application, pid 0, no window) before the first hover.
feedback::BarTarget last_frontmost_app(feedback::Briselbar& bar);

// Gives the focus back to the target before a bar command acts, on the main thread: one of the
// program's own windows by its label; otherwise, while the program itself is in front, the
// target's application; otherwise nothing (another application is in front already, or there
// is no target). Reports nothing: a window or process that went away leaves the focus as it is.
void activate_app_by_pid(shell::Shell& shell, platform::WindowFocus& focus,
                         const feedback::BarTarget& target);

}  // namespace brisel::commands
