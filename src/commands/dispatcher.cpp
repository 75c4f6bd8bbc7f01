#include "commands/dispatcher.hpp"

#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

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
// The file an environment variable names; none when it names nothing.
const char* file_named_by(const char* variable) {
  const char* path = std::getenv(variable);
  return path == nullptr || *path == '\0' ? nullptr : path;
}

// The script in a test's file; none, logged, when it cannot be read.
std::optional<std::string> read_test_script(std::string_view what, const char* path) {
  auto script = support::read_file(path);
  if (!script) {
    support::log_line(std::string(what) + " " + path + ": " + script.error().message());
    return std::nullopt;
  }
  return std::move(*script);
}

// Test builds only: what the main page runs once every page listens. A benchmark names a script
// file of its own in BRISEL_TEST_PAGE_SCRIPT; otherwise the desktop test's drive script.
std::string main_page_script() {
  const char* path = file_named_by("BRISEL_TEST_PAGE_SCRIPT");
  if (path == nullptr) return std::string(page_drive_script);
  return read_test_script("test page script", path).value_or("");
}

// Test builds only: a desktop test may name a script file in BRISEL_TEST_PAGE_PROBE that runs
// in every page once, as the page starts listening; none when it names nothing or cannot be read.
struct PageProbe {
  std::string script;
  std::set<std::string> probed;  // the pages it ran in
};

std::shared_ptr<PageProbe> page_probe() {
  const char* path = file_named_by("BRISEL_TEST_PAGE_PROBE");
  if (path == nullptr) return nullptr;
  auto script = read_test_script("test page probe", path);
  if (!script) return nullptr;
  return std::make_shared<PageProbe>(PageProbe{.script = std::move(*script), .probed = {}});
}

// The probe starts once both pages loaded at start listen, in both at the same moment, so that
// what one of them does reaches the other; a page loaded later gets it as it starts listening.
void run_page_probe(const CommandContext& context, const std::set<std::string>& listening,
                    PageProbe& probe) {
  if (!context.hooks.run_page_script || !listening.contains("overlay") ||
      !listening.contains("briselbar")) {
    return;
  }
  for (const auto& label : listening) {
    if (probe.probed.insert(label).second) context.hooks.run_page_script(label, probe.script);
  }
}

// Test builds only: the pages report what they saw. Once the main page (loaded when its window
// is first shown) and the two pages loaded at start listen, one event goes to every page, and
// the main page runs its drive script the first time; a probe runs in each page as it listens.
void register_test_commands(shell::CommandRegistry& registry,
                            const support::SharedRef<CommandContext>& context) {
  auto listening = std::make_shared<std::set<std::string>>();
  auto driven = std::make_shared<bool>(false);
  auto probe = page_probe();
  registry.add_sync(
      "test_report", [context, listening, driven, probe](const shell::CommandCall& call) {
        auto text = shell::string_argument(call, "text");
        if (!text) return shell::CommandResult(std::unexpected(text.error()));
        support::log_line("test report " + call.origin.window_label + ": " + *text);
        if (*text != "listening" || !listening->insert(call.origin.window_label).second) {
          return answer_null();
        }
        if (probe) run_page_probe(*context, *listening, *probe);
        const bool start_pages = listening->contains("main") && listening->contains("overlay") &&
                                 listening->contains("briselbar");
        if (!start_pages) return answer_null();
        (void)context->shell.emit("brisel://test-ping", "\"ping\"");
        // The first time, the main page then calls the program's commands as a page does.
        if (!*driven && context->hooks.run_page_script) {
          *driven = true;
          if (auto script = main_page_script(); !script.empty()) {
            context->hooks.run_page_script("main", std::move(script));
          }
        }
        return answer_null();
      });
}
#endif

}  // namespace

void register_commands(shell::CommandRegistry& registry,
                       const support::SharedRef<CommandContext>& context) {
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
