/*
 * Helpers shared by commands: two build answers for a page, and one announces an account change
 * through the shell.
 */
#include "commands/app_access.hpp"

#include "shell/state_bridge.hpp"
#include "state/app_events.hpp"
#include "state/app_state.hpp"
#include "state/snapshot.hpp"

namespace brisel::commands {

shell::CommandResult answer_null() { return std::string("null"); }

// The JSON and the stored settings come from one snapshot, so they agree; an earlier copy for the
// same window is replaced.
shell::CommandResult respond_with_snapshot(CommandContext& context, std::string_view window_label) {
  const auto snapshot = state::build_snapshot(*context.state, *context.permissions);
  auto json = state::write_snapshot_json(snapshot);
  context.page_settings->with(
      [&](auto& copies) { copies.insert_or_assign(std::string(window_label), snapshot.settings); });
  return json;
}

void emit_account_changed(CommandContext& context) {
  shell::ShellBridge events(context.shell);
  state::emit_account_changed(events);
}

}  // namespace brisel::commands
