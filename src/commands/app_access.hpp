#pragma once

#include <string_view>

#include "commands/context.hpp"
#include "shell/ipc.hpp"

namespace brisel::commands {

// The answer of a command without a result.
shell::CommandResult answer_null();

// The snapshot as compact JSON, and the settings it carries remembered as what this window was
// last given.
shell::CommandResult respond_with_snapshot(CommandContext& context, std::string_view window_label);

// "brisel://account" (null) to every page; failures are ignored.
void emit_account_changed(CommandContext& context);

}  // namespace brisel::commands
