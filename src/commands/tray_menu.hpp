#pragma once

#include "shell/shell.hpp"
#include "shell/tray_menu.hpp"

namespace brisel::commands {

// Builds the whole tray menu anew and sets it on the tray icon, on the main thread (waiting for
// it when called from elsewhere, until the loop stops). Nothing happens while the icon does not
// exist; failures are ignored and the icon keeps its previous menu.
void rebuild_tray_menu(shell::Shell& shell, const shell::TrayMenuInputs& inputs);

}  // namespace brisel::commands
