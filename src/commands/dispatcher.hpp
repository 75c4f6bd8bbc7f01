#pragma once

#include "commands/context.hpp"
#include "shell/ipc.hpp"

namespace brisel::commands {

// Registers the program's 32 IPC commands.
void register_commands(shell::CommandRegistry& registry,
                       const support::SharedRef<CommandContext>& context);

}  // namespace brisel::commands
