/*
 * Turns the id of a chosen tray item into its action. The fixed ids are compared first, and what
 * is left is tried as a language id. An update travels from the shared slot in the state to the
 * installer and then to a restart, so control comes back only with an error. A language choice
 * goes through the settings store first; the menu, the bar and the pages are refreshed after it,
 * because they have to show the new state.
 */
#include "commands/tray_handler.hpp"

#include "commands/app_access.hpp"
#include "commands/tray_menu.hpp"
#include "feedback/briselbar.hpp"
#include "shell/app_windows.hpp"
#include "shell/state_bridge.hpp"
#include "state/app_events.hpp"
#include "state/history_operations.hpp"
#include "state/i18n.hpp"
#include "state/settings_normalize.hpp"
#include "state/settings_store.hpp"
#include "state/snapshot.hpp"
#include "state/store_file.hpp"
#include "state/update_install_error.hpp"
#include "support/log.hpp"

namespace brisel::commands {
namespace {

void show_main(CommandContext& context) {
  shell::ShellBridge windows(context.shell);
  state::show_main_window(windows);
}

}  // namespace

void on_tray_menu_event(CommandContext& context, const std::string& id) {
  if (id == "open") {
    show_main(context);
  } else if (id == "dictate") {
    send_controller_command(context, controller::Toggle{});
  } else if (id == "paste-last") {
    paste_last_transcript(context);
  } else if (id == "scratchpad") {
    shell::show_scratchpad_window(context.shell);
  } else if (id == "update") {
    // A refusal, such as busy during a dictation, ends here just like a failed installation: one
    // log line, and the main window comes up.
    if (auto installed = install_pending_update(context); !installed) {
      support::log_line("update: " + state::install_error_log(installed.error()));
      show_main(context);
    }
  } else if (id == "quit") {
    context.shell.exit(0);
  } else {
    apply_language_menu_id(context, id);
  }
}

void paste_last_transcript(CommandContext& context) {
  auto text = state::last_transcript_text(context.state->history);
  if (!text) return;
  // The setting is read when the item is chosen, so it is the present choice that counts and not
  // the one in force when the text was dictated.
  const bool restore = state::read_settings(*context.state).restoreClipboard;
  if (context.hooks.paste_last) {
    context.hooks.paste_last(std::move(*text), restore);
  } else {
    support::log_line("paste last dictation: no text insertion in this build");
  }
}

std::expected<void, state::InstallError> install_pending_update(CommandContext& context) {
  const auto refused = [](state::InstallFault fault) {
    return std::unexpected(state::InstallError{.fault = fault, .cause = {}, .detail = {}});
  };
  // The phase is checked before the slot is emptied, so a refusal for a running dictation leaves
  // the update pending for a later try.
  if (state::current_phase(*context.state) != state::OverlayPhase::idle) {
    return refused(state::InstallFault::busy);
  }
  // Reading the update and clearing the slot happen inside one call of with, so a second request
  // finds nullopt and is refused as nothing_pending. From here on the update is out of the slot,
  // whatever the installer answers.
  auto pending = context.state->pending_update.with(
      [](std::optional<state::PendingUpdate>& slot) { return std::exchange(slot, std::nullopt); });
  if (!pending) return refused(state::InstallFault::nothing_pending);
  if (auto installed = context.shell.install_update(pending->bytes); !installed) {
    return std::unexpected(std::move(installed.error()));
  }
  // A restart that succeeds does not return; after a failed one the old version runs on,
  // still holding the single-instance guard.
  auto failed = context.shell.restart();
  support::log_line("restart into the installed update failed: " + failed.detail);
  return std::unexpected(std::move(failed));
}

void apply_language_menu_id(CommandContext& context, std::string_view id) {
  const bool is_language = id.size() >= 5 && id.starts_with("lang:");
  const bool is_translate = !is_language && id.size() >= 3 && id.starts_with("tr:");
  if (!is_language && !is_translate) return;
  // The numbers are the lengths of the prefixes: "lang:de" cut at 5 leaves "de", and "tr:en" cut
  // at 3 leaves "en".
  const std::string rest(id.substr(is_language ? 5 : 3));
  // The copy is taken under the save lock, so a change saved meanwhile is not lost.
  auto saved = state::change_settings(*context.state, [&](state::Settings& settings) {
    if (is_language) {
      settings.activeLanguage = rest.empty() ? std::nullopt : std::optional(rest);
    } else {
      settings.translateTo = rest;
    }
    // Normalising inside the same callback means the new code passes through it before the
    // settings are saved.
    settings = state::normalize_settings(std::move(settings));
  });
  if (!saved) support::log_line(state::save_error_log(saved.error()));
  // This has to follow the change, since the rebuild reads the settings from the state again and
  // would otherwise show the previous choice.
  rebuild_tray_menu(context);
  context.bar->update_briselbar(false);
  emit_account_changed(context);
}

}  // namespace brisel::commands
