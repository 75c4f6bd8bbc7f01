#include "commands/history_commands.hpp"

#include "commands/app_access.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/history_operations.hpp"
#include "state/i18n.hpp"
#include "support/json.hpp"
#include "support/uuid.hpp"

namespace brisel::commands {
namespace {

runtime::Task<shell::CommandResult> rejected(std::string text) {
  co_return shell::CommandResult(std::unexpected(std::move(text)));
}

// The re-transcription runs in its own module; until it is there, an entry that exists gets a
// plain refusal. An id that is no entry of the history is gone whatever runs it.
// The call is taken by value: a coroutine must own what it reads after its first suspension.
runtime::Task<shell::CommandResult> retry_history_entry(
    CommandContext& context,
    shell::CommandCall call) {  // NOLINT(performance-unnecessary-value-param)
  auto id = shell::string_argument(call, "id");
  if (!id) return rejected(id.error());
  const bool known = support::is_uuid(*id) && context.state->history.with([&](auto& store) {
    return state::find_history_entry(store.entries, *id).has_value();
  });
  if (!known) return rejected(state::t("error.historyGone"));
  if (!context.hooks.retry_history_entry) {
    return rejected("Transcribing a recording again is not available in this build.");
  }
  return context.hooks.retry_history_entry(std::move(*id));
}

}  // namespace

void register_history_commands(shell::CommandRegistry& registry,
                               const support::SharedRef<CommandContext>& context) {
  registry.add_sync("get_history", [context](const shell::CommandCall&) -> shell::CommandResult {
    return state::get_history(context->state->history);
  });
  registry.add_sync("get_totals", [context](const shell::CommandCall&) -> shell::CommandResult {
    return state::get_totals(context->state->history);
  });
  registry.add_async("retry_history_entry", [context](shell::CommandCall call) {
    return retry_history_entry(*context, std::move(call));
  });
  registry.add_sync("history_audio", [context](const shell::CommandCall& call) {
    auto id = shell::string_argument(call, "id");
    if (!id) return shell::CommandResult(std::unexpected(id.error()));
    const auto audio = state::history_audio(context->state->history, *id);
    return shell::CommandResult(audio ? support::json_quote(*audio) : std::string("null"));
  });
  registry.add_sync("delete_history_entry", [context](const shell::CommandCall& call) {
    auto id = shell::string_argument(call, "id");
    if (!id) return shell::CommandResult(std::unexpected(id.error()));
    state::delete_history_entry(context->state->history, *id);
    return answer_null();
  });
  registry.add_sync("clear_history", [context](const shell::CommandCall&) {
    state::clear_history(context->state->history);
    return answer_null();
  });
}

}  // namespace brisel::commands
