/*
 * Picks the UI language code and titles the scratchpad window in it.
 */
#include "commands/ui_language.hpp"

#include "state/i18n.hpp"

namespace brisel::commands {

std::string resolve_ui_language(const std::optional<std::string>& ui_language) {
  if (ui_language) {
    // A setting that cannot be normalised counts as none, so the system's language decides.
    if (auto code = state::normalize_language_code(*ui_language)) return *code;
  }
  return state::system_ui_language();
}

void title_windows(shell::Shell& shell) {
  if (shell.has_window("scratchpad")) {
    (void)shell.set_window_title("scratchpad", state::t("scratchpad.title"));
  }
}

}  // namespace brisel::commands
