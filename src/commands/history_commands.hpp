#pragma once

#include "commands/context.hpp"
#include "shell/ipc.hpp"

namespace brisel::commands {

// get_history, get_totals, retry_history_entry, history_audio, delete_history_entry and
// clear_history.
void register_history_commands(shell::CommandRegistry& registry,
                               const support::SharedRef<CommandContext>& context);

}  // namespace brisel::commands
