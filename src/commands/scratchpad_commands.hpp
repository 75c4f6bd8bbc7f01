#pragma once

#include "commands/context.hpp"
#include "shell/ipc.hpp"

namespace brisel::commands {

// scratchpad_load, scratchpad_save, open_scratchpad and briselbar_scratchpad.
void register_scratchpad_commands(shell::CommandRegistry& registry,
                                  const support::SharedRef<CommandContext>& context);

}  // namespace brisel::commands
