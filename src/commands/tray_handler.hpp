#pragma once

#include <string>

#include "commands/context.hpp"

namespace brisel::commands {

// Handles a choice in the tray menu by its item id.
void on_tray_menu_event(CommandContext& context, const std::string& id);

}  // namespace brisel::commands
