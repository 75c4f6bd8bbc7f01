#include "commands/account_commands.hpp"

#include "auth/account_access.hpp"
#include "auth/refresh.hpp"
#include "backend/error.hpp"
#include "commands/app_access.hpp"
#include "commands/tray_handler.hpp"
#include "state/app_state.hpp"
#include "state/i18n.hpp"
#include "state/update_install_error.hpp"
#include "update/updater.hpp"

namespace brisel::commands {
namespace {

// The snapshot once an operation has ended, or its error text.
shell::CommandResult snapshot_after(CommandContext& context, const shell::CommandCall& call,
                                    const std::expected<void, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return respond_with_snapshot(context, call.origin.window_label);
}

// The account's commands wait for the network or the credential store: each runs as a task of
// its own and shares the context for as long as it runs.
runtime::Task<shell::CommandResult> sign_in(support::SharedRef<CommandContext> context,
                                            shell::CommandCall call) {
  std::expected<void, std::string> outcome =
      std::unexpected(state::t_args("error.signInStart", {{"error", "not available"}}));
  if (context->hooks.sign_in) {
    auto signing_in = context->hooks.sign_in();
    outcome = co_await std::move(signing_in);
  }
  co_return snapshot_after(*context, call, outcome);
}

runtime::Task<shell::CommandResult> refresh_account(support::SharedRef<CommandContext> context,
                                                    shell::CommandCall call) {
  std::expected<void, std::string> outcome;
  const auto refreshed = co_await auth::refresh_account(*context->account);
  if (!refreshed) outcome = std::unexpected(backend::backend_error_message(refreshed.error()));
  co_return snapshot_after(*context, call, outcome);
}

runtime::Task<shell::CommandResult> check_for_updates(support::SharedRef<CommandContext> context,
                                                      shell::CommandCall call) {
  std::expected<void, std::string> outcome = std::unexpected(update::update_error_text(
      {.fault = update::UpdateFault::unavailable, .status = 0, .detail = {}}));
  if (context->hooks.download_update) {
    auto checking = context->hooks.download_update();
    outcome = co_await std::move(checking);
  }
  co_return snapshot_after(*context, call, outcome);
}

// Asynchronous: the credential store may wait for the user (a keyring asking to be unlocked),
// which must hold up neither the main thread nor the way out.
runtime::Task<shell::CommandResult> sign_out(support::SharedRef<CommandContext> context,
                                             shell::CommandCall call) {
  auto signing_out = auth::sign_out_async(*context->account);
  const std::expected<void, std::string> outcome = co_await std::move(signing_out);
  if (outcome) emit_account_changed(*context);
  co_return snapshot_after(*context, call, outcome);
}

// The failed update is gone from its slot, and the page polls a snapshot without it: the failure
// is kept for the page to go on telling, in the UI language of each snapshot.
void keep_install_failure(state::AppState& app, const state::InstallError& error) {
  app.install_failure.with([&error](std::optional<state::InstallFailure>& last) {
    last = state::InstallFailure{.number = last ? last->number + 1 : 1, .error = error};
  });
}

}  // namespace

void register_account_commands(shell::CommandRegistry& registry,
                               const support::SharedRef<CommandContext>& context) {
  registry.add_async(
      "sign_in", [context](shell::CommandCall call) { return sign_in(context, std::move(call)); });
  registry.add_async("sign_out", [context](shell::CommandCall call) {
    return sign_out(context, std::move(call));
  });
  registry.add_async("refresh_account", [context](shell::CommandCall call) {
    return refresh_account(context, std::move(call));
  });
  registry.add_async("check_for_updates", [context](shell::CommandCall call) {
    return check_for_updates(context, std::move(call));
  });
  registry.add_sync("install_update", [context](const shell::CommandCall&) {
    if (auto installed = install_pending_update(*context); !installed) {
      keep_install_failure(*context->state, installed.error());
      return shell::CommandResult(std::unexpected(state::install_error_text(installed.error())));
    }
    return answer_null();
  });
}

}  // namespace brisel::commands
