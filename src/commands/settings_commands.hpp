#pragma once

#include <optional>

#include "commands/context.hpp"
#include "shell/ipc.hpp"
#include "state/settings.hpp"

namespace brisel::commands {

// update_settings.
void register_settings_commands(shell::CommandRegistry& registry,
                                const support::SharedRef<CommandContext>& context);

// A page saves the whole record it holds. When that copy is older than the record in force, the
// changes the program made meanwhile (a word learned, a language chosen on the bar or in the tray,
// the bar dragged) must survive. Three-way merge per member, against the record the page was
// last given (`base`):
// - a member the page left as it was given takes the value in force;
// - a member the program left alone takes the page's value;
// - a list of words or codes changed by both gets the page's list, less what the program
//   removed, plus what the program added;
// - any other member changed by both takes the page's value.
// Without a base (the page was never given a record) the page's record is taken whole.
state::Settings merge_page_settings(const std::optional<state::Settings>& base,
                                    const state::Settings& current,
                                    const state::Settings& incoming);

// Registers the shortcuts of the settings anew and keeps their errors for the snapshot.
void reregister_shortcuts(CommandContext& context, const state::Settings& settings);

// The overlay window sized for its settings; nothing when it does not exist.
void size_overlay_window(CommandContext& context, const state::OverlaySettings& overlay);

}  // namespace brisel::commands
