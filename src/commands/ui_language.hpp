#pragma once

#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace brisel::commands {

// The UI language for a uiLanguage setting: its normalised code, else the system's.
std::string resolve_ui_language(const std::optional<std::string>& ui_language);

// Titles the windows whose title is a text of the UI (the scratchpad's) in the current UI
// language; the others carry the product's name. Main thread.
void title_windows(shell::Shell& shell);

}  // namespace brisel::commands
