#pragma once

#include "shell/shell.hpp"

namespace brisel::controller {

// True only when the window "scratchpad" exists, is shown and has the keyboard focus. Window
// calls belong to the main thread: the two queries run there while the calling thread (a
// blocking-pool worker, or the main thread itself) waits. A failing query, or a main loop that
// stops before answering, counts as false.
bool scratchpad_focused(shell::Shell& shell);

}  // namespace brisel::controller
