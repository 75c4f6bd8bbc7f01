/*
 * Gathers what the tray menu shows from the application state, has the model built from it and
 * sets that on the icon on the main thread.
 */
#include "commands/tray_menu.hpp"

#include "state/settings_store.hpp"

namespace brisel::commands {

void rebuild_tray_menu(shell::Shell& shell, const shell::TrayMenuInputs& inputs) {
  shell.run_on_main([&] {
    // Built before the lookup, as a rebuild always does; discarded when there is no icon.
    const auto menu = shell::build_tray_menu_model(inputs);
    if (shell.has_tray()) (void)shell.set_tray_menu(menu);
  });
}

shell::TrayMenuInputs tray_menu_inputs(const state::AppState& state) {
  const auto settings = state.settings.copy();
  // Only the version string is copied out, not the update with its bytes. The settings were copied
  // in a separate step, so the two can stem from slightly different moments.
  auto version = state.pending_update.with(
      [](const std::optional<state::PendingUpdate>& pending) -> std::optional<std::string> {
        if (!pending) return std::nullopt;
        return pending->version;
      });
  return {.language_hints = settings.languageHints,
          .active_language = settings.activeLanguage,
          .translate_to = settings.translateTo,
          .pending_update_version = std::move(version)};
}

void rebuild_tray_menu(CommandContext& context) {
  rebuild_tray_menu(context.shell, tray_menu_inputs(*context.state));
}

}  // namespace brisel::commands
