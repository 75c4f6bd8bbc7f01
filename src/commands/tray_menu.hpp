#pragma once

#include "commands/context.hpp"
#include "shell/shell.hpp"
#include "shell/tray_menu.hpp"
#include "state/app_state.hpp"

namespace brisel::commands {

// Builds the whole tray menu anew and sets it on the tray icon, on the main thread (waiting for
// it when called from elsewhere, until the loop stops). Nothing happens while the icon does not
// exist; failures are ignored and the icon keeps its previous menu.
void rebuild_tray_menu(shell::Shell& shell, const shell::TrayMenuInputs& inputs);

// What the menu shows now: the language settings and the version of a pending update.
shell::TrayMenuInputs tray_menu_inputs(const state::AppState& state);

// rebuild_tray_menu from the application state; nothing before start-up made it.
void rebuild_tray_menu(CommandContext& context);

}  // namespace brisel::commands
