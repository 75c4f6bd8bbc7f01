#pragma once

#include <map>
#include <string>

#include "shell/shell.hpp"
#include "state/settings.hpp"

namespace brisel::commands {

// Registers the configurable global shortcuts of the settings anew, after unregistering every
// shortcut the program holds. Answers, by settings key, the text of each shortcut that could not
// be used (unparsable, a duplicate of an earlier one, or refused by the system); the cancel
// shortcut is only checked, as it is registered while a dictation runs.
std::map<std::string, std::string> setup_shortcuts(shell::Shell& shell,
                                                   const state::Settings& settings);

}  // namespace brisel::commands
