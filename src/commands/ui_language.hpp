#pragma once

#include <optional>
#include <string>

namespace brisel::commands {

// The UI language for a uiLanguage setting: its normalised code, else the system's.
std::string resolve_ui_language(const std::optional<std::string>& ui_language);

}  // namespace brisel::commands
