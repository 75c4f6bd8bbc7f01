#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands/context.hpp"
#include "shell/ipc.hpp"
#include "state/app_state.hpp"

namespace brisel::commands {

// The answer of a command without a result.
shell::CommandResult answer_null();

// The application state, or the shell's rejection naming the command while start-up has not
// made it yet.
std::expected<std::reference_wrapper<state::AppState>, std::string> invoke_app_state(
    const CommandContext& context, std::string_view command);

// Runs a body with the application state, or rejects the call when there is none.
template <class Body>
shell::CommandResult with_app_state(const CommandContext& context, const shell::CommandCall& call,
                                    Body&& body) {
  auto state = invoke_app_state(context, call.name);
  if (!state) return std::unexpected(state.error());
  return std::forward<Body>(body)(state->get());
}

// The snapshot as compact JSON, and the settings it carries remembered as what this window was
// last given.
shell::CommandResult respond_with_snapshot(CommandContext& context, state::AppState& state,
                                           std::string_view window_label);

// "brisel://account" (null) to every page; failures are ignored.
void emit_account_changed(CommandContext& context);

}  // namespace brisel::commands
