#include "commands/dispatcher.hpp"

#include <set>

#include "commands/account_commands.hpp"
#include "commands/app_access.hpp"
#include "commands/bar_commands.hpp"
#include "commands/history_commands.hpp"
#include "commands/page_drive_script.hpp"
#include "commands/scratchpad_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/small_commands.hpp"
#include "support/log.hpp"

namespace brisel::commands {

void send_controller_command(const CommandContext& context, controller::ControllerMessage message) {
  (void)context.controller.send(std::move(message));
}

namespace {

#ifdef BRISEL_TEST_PAGES
// Test builds only: the pages' probe reports what it saw; once all four pages listen, one
// event goes to every page.
void register_test_commands(shell::CommandRegistry& registry, CommandContext& context) {
  auto listening = std::make_shared<std::set<std::string>>();
  registry.add_sync("test_report", [&context, listening](const shell::CommandCall& call) {
    auto text = shell::string_argument(call, "text");
    if (!text) return shell::CommandResult(std::unexpected(text.error()));
    support::log_line("test report " + call.origin.window_label + ": " + *text);
    if (*text == "listening" && listening->insert(call.origin.window_label).second &&
        listening->size() == 4) {
      (void)context.shell.emit("brisel://test-ping", "\"ping\"");
      // Then the main page calls the program's commands as a page does.
      if (context.hooks.run_page_script) {
        context.hooks.run_page_script("main", std::string(page_drive_script));
      }
    }
    return answer_null();
  });
}
#endif

}  // namespace

void register_commands(shell::CommandRegistry& registry, CommandContext& context) {
  register_account_commands(registry, context);
  register_settings_commands(registry, context);
  register_small_commands(registry, context);
  register_history_commands(registry, context);
  register_scratchpad_commands(registry, context);
  register_bar_commands(registry, context);
#ifdef BRISEL_TEST_PAGES
  register_test_commands(registry, context);
#endif
}

}  // namespace brisel::commands
