#pragma once

#include "commands/context.hpp"
#include "shell/ipc.hpp"

namespace brisel::commands {

// sign_in, sign_out, refresh_account, check_for_updates and install_update.
void register_account_commands(shell::CommandRegistry& registry,
                               const support::SharedRef<CommandContext>& context);

}  // namespace brisel::commands
