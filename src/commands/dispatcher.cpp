#include "commands/dispatcher.hpp"

#include <set>

#include "shell/app_windows.hpp"
#include "state/i18n.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

namespace brisel::commands {

void send_controller_command(const CommandContext& context, controller::ControllerMessage message) {
  (void)context.controller.send(std::move(message));
}

namespace {

shell::CommandResult answer_null() { return std::string("null"); }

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
    }
    return answer_null();
  });
}
#endif

}  // namespace

void register_commands(shell::CommandRegistry& registry, CommandContext& context) {
  registry.add_sync("get_ui_language", [](const shell::CommandCall&) -> shell::CommandResult {
    return support::json_quote(state::current_ui_language());
  });
  registry.add_sync("toggle_dictation", [&context](const shell::CommandCall&) {
    send_controller_command(context, controller::Toggle{});
    return answer_null();
  });
  registry.add_sync("cancel_dictation", [&context](const shell::CommandCall&) {
    send_controller_command(context, controller::Cancel{});
    return answer_null();
  });
  const auto open_scratchpad = [&context](const shell::CommandCall&) {
    shell::show_scratchpad_window(context.shell);
    return answer_null();
  };
  registry.add_sync("open_scratchpad", open_scratchpad);
  registry.add_sync("briselbar_scratchpad", open_scratchpad);
#ifdef BRISEL_TEST_PAGES
  register_test_commands(registry, context);
#endif
}

}  // namespace brisel::commands
