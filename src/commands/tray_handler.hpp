#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/context.hpp"
#include "state/update_install_error.hpp"

namespace brisel::commands {

// Handles a choice in the tray menu by its item id.
void on_tray_menu_event(CommandContext& context, const std::string& id);

// Pastes the last dictation into the focused application again, later and off the main
// thread; nothing happens when there is none.
void paste_last_transcript(CommandContext& context);

// Installs the downloaded update and restarts the program. Refuses while a dictation is under
// way or when nothing is pending; a failed installation discards the update. Returns only on a
// failure; a failed restart is also logged, and the program runs on with the guard.
std::expected<void, state::InstallError> install_pending_update(CommandContext& context);

// A language choice given as a menu id: "lang:<code>" sets the spoken language ("lang:" alone
// all of the user's languages), "tr:<code>" the translation target. The settings are normalised
// and saved (a failure is logged); the tray, the bar and the pages are refreshed either way.
// Any other id changes nothing.
void apply_language_menu_id(CommandContext& context, std::string_view id);

}  // namespace brisel::commands
