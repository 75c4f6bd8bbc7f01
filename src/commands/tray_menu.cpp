#include "commands/tray_menu.hpp"

namespace brisel::commands {

void rebuild_tray_menu(shell::Shell& shell, const shell::TrayMenuInputs& inputs) {
  shell.run_on_main([&] {
    // Built before the lookup, as a rebuild always does; discarded when there is no icon.
    const auto menu = shell::build_tray_menu_model(inputs);
    if (shell.has_tray()) (void)shell.set_tray_menu(menu);
  });
}

}  // namespace brisel::commands
