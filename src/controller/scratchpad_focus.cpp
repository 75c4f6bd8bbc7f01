/*
 * Queries the window on the main thread; the inner value_or covers a failed query, the outer an
 * unanswered call.
 */
#include "controller/scratchpad_focus.hpp"

namespace brisel::controller {

bool scratchpad_focused(shell::Shell& shell) {
  return shell
      .run_on_main_for([&shell] {
        return shell.is_visible("scratchpad").value_or(false) &&
               shell.is_focused("scratchpad").value_or(false);
      })
      .value_or(false);
}

}  // namespace brisel::controller
