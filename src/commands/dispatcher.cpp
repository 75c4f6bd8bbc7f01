#include "commands/dispatcher.hpp"

#include <cstdlib>
#include <set>

#include "commands/account_commands.hpp"
#include "commands/app_access.hpp"
#include "commands/bar_commands.hpp"
#include "commands/history_commands.hpp"
#include "commands/page_drive_script.hpp"
#include "commands/scratchpad_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/small_commands.hpp"
#include "support/files.hpp"
#include "support/log.hpp"

namespace brisel::commands {

void send_controller_command(const CommandContext& context, controller::ControllerMessage message) {
  (void)context.controller.send(std::move(message));
}

namespace {

#ifdef BRISEL_TEST_PAGES
// Test builds only: what the main page runs once every page listens. A benchmark names a script
// file of its own in BRISEL_TEST_PAGE_SCRIPT; otherwise the desktop test's drive script.
std::string main_page_script() {
  const char* path = std::getenv("BRISEL_TEST_PAGE_SCRIPT");
  if (path == nullptr || *path == '\0') return std::string(page_drive_script);
  auto script = support::read_file(path);
  if (!script) {
    support::log_line("test page script " + std::string(path) + ": " + script.error().message);
    return {};
  }
  return std::move(*script);
}

// Test builds only: the pages' probe reports what it saw. Once the three pages that load at
// start listen, one event goes to every page, and again whenever another page (one loaded when
// first shown) starts listening.
void register_test_commands(shell::CommandRegistry& registry, CommandContext& context) {
  auto listening = std::make_shared<std::set<std::string>>();
  auto driven = std::make_shared<bool>(false);
  registry.add_sync("test_report", [&context, listening, driven](const shell::CommandCall& call) {
    auto text = shell::string_argument(call, "text");
    if (!text) return shell::CommandResult(std::unexpected(text.error()));
    support::log_line("test report " + call.origin.window_label + ": " + *text);
    if (*text != "listening" || !listening->insert(call.origin.window_label).second) {
      return answer_null();
    }
    const bool start_pages = listening->contains("main") && listening->contains("overlay") &&
                             listening->contains("briselbar");
    if (!start_pages) return answer_null();
    (void)context.shell.emit("brisel://test-ping", "\"ping\"");
    // The first time, the main page then calls the program's commands as a page does.
    if (!*driven && context.hooks.run_page_script) {
      *driven = true;
      if (auto script = main_page_script(); !script.empty()) {
        context.hooks.run_page_script("main", std::move(script));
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
