#include "commands/tray_handler.hpp"

#include "shell/app_windows.hpp"
#include "shell/state_bridge.hpp"
#include "state/app_events.hpp"
#include "support/log.hpp"

namespace brisel::commands {

void on_tray_menu_event(CommandContext& context, const std::string& id) {
  if (id == "open") {
    shell::ShellBridge windows(context.shell);
    state::show_main_window(windows);
  } else if (id == "dictate") {
    send_controller_command(context, controller::Toggle{});
  } else if (id == "scratchpad") {
    shell::show_scratchpad_window(context.shell);
  } else if (id == "quit") {
    context.shell.exit(0);
  } else {
    // "paste-last", "update" and the language choices come with the history, updater and
    // settings commands.
    support::log_line("tray item not handled yet: " + id);
  }
}

}  // namespace brisel::commands
