#include "commands/app_access.hpp"

#include "shell/state_bridge.hpp"
#include "state/app_events.hpp"
#include "state/snapshot.hpp"

namespace brisel::commands {

shell::CommandResult answer_null() { return std::string("null"); }

std::expected<std::reference_wrapper<state::AppState>, std::string> invoke_app_state(
    const CommandContext& context, std::string_view command) {
  if (context.state == nullptr || context.permissions == nullptr) {
    return std::unexpected("the application state is not ready for command `" +
                           std::string(command) + "`");
  }
  return std::ref(*context.state);
}

shell::CommandResult respond_with_snapshot(CommandContext& context, state::AppState& state,
                                           std::string_view window_label) {
  const auto snapshot = state::build_snapshot(state, *context.permissions);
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
