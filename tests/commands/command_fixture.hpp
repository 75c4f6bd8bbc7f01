#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/context.hpp"
#include "commands/dispatcher.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/text_platform.hpp"
#include "feedback/briselbar.hpp"
#include "feedback/overlay.hpp"
#include "platform/permissions.hpp"
#include "runtime/clock.hpp"
#include "runtime/scheduler.hpp"
#include "shell/state_bridge.hpp"
#include "state/app_paths.hpp"
#include "state/app_state.hpp"
#include "state/feedback_state.hpp"
#include "state/history.hpp"
#include "state/i18n.hpp"
#include "state/settings_json.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support_code/run_task.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::test {

inline state::HistoryEntry history_entry(std::string id, std::string text, std::uint64_t created_at,
                                         bool has_audio = false, bool failed = false) {
  state::HistoryEntry entry;
  entry.id = std::move(id);
  entry.text = std::move(text);
  entry.createdAt = created_at;
  entry.hasAudio = has_audio;
  entry.failed = failed;
  return entry;
}

class FakePermissions final : public platform::Permissions {
 public:
  std::string microphone_permission() override { return "granted"; }
  bool accessibility_granted() override { return true; }
  bool input_monitoring_granted() override { return true; }
};

// The program's commands over the real stores in a temporary folder, a fake shell and the real
// overlay and bar logic. Calls go through the command registry as the shell hands them over;
// asynchronous bodies run to their end inside the call.
class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() {
    state::set_current_ui_language("en");
    for (const char* label : {"main", "overlay", "briselbar", "scratchpad"}) {
      shell.windows[label] = {};
    }
    (void)shell.create_tray({});
    make_state(state::default_settings());
    commands::register_commands(registry, context);
  }

  void make_state(const state::Settings& settings) {
    context.bar = nullptr;
    context.overlay = nullptr;
    context.page_settings->with([](auto& copies) { copies.clear(); });
    overlay.reset();
    bar.reset();
    feedback.reset();
    const auto paths = state::app_paths_in(dir.path());
    auto history = std::make_shared<state::HistoryStore>();
    history->path = paths.history_path;
    history->audio_dir = paths.audio_dir;
    history->retention = settings.historyRetention;
    app = std::make_unique<state::AppState>(paths, settings, state::AuthState{}, history);
    context.state = app.get();
    context.permissions = &permissions;
    context.clipboard = &clipboard;
    context.blocking_pool = &blocking_pool;
    feedback = std::make_unique<state::AppFeedbackState>(*app);
    bar = feedback::Briselbar::create(
        {.host = bridge, .app = *feedback, .scheduler = scheduler, .clock = clock, .hooks = {}});
    overlay = feedback::Overlay::create(
        {.host = bridge, .app = *feedback, .bar = *bar, .scheduler = scheduler});
    context.bar = bar.get();
    context.overlay = overlay.get();
  }

  // Calls a command as the page in `window` would; none when the name is unknown.
  std::optional<shell::CommandResult> try_call(const std::string& name,
                                               support::Json args = support::Json::object(),
                                               const std::string& window = "main") {
    std::optional<shell::CommandResult> answer;
    shell::Responder responder([&](const shell::CommandResult& result) { answer = result; });
    shell::CommandCall call{name, std::move(args), {}};
    call.origin.window_label = window;
    const bool known = registry.invoke(std::move(call), responder,
                                       [](runtime::Task<void> task) { run_task(std::move(task)); });
    if (!known) return std::nullopt;
    return answer;
  }

  shell::CommandResult call(const std::string& name, support::Json args = support::Json::object(),
                            const std::string& window = "main") {
    auto answer = try_call(name, std::move(args), window);
    if (!answer) ADD_FAILURE() << name << " is not a command";
    return answer.value_or(std::unexpected(std::string("not a command")));
  }

  static support::Json parsed(const shell::CommandResult& result) {
    EXPECT_TRUE(result.has_value()) << result.error();
    if (!result) return nullptr;
    auto json = support::parse_json(*result);
    EXPECT_TRUE(json.has_value()) << *result;
    return json ? *json : support::Json(nullptr);
  }

  static support::Json settings_json(const state::Settings& settings) {
    return *support::parse_json(state::write_settings_compact(settings));
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& event : shell.events) names.push_back(event.name);
    return names;
  }

  std::optional<std::string> file_text(const std::string& name) const {
    auto text = support::read_file(dir.path() / name);
    if (!text) return std::nullopt;
    return *text;
  }

  TempDir dir;
  FakeShell shell;
  shell::ShellBridge bridge{shell};
  FakePermissions permissions;
  FakeClipboard clipboard;
  runtime::asio::thread_pool blocking_pool{1};
  runtime::ManualClock clock;
  runtime::ManualScheduler scheduler{clock};
  std::pair<runtime::Sender<controller::ControllerMessage>,
            runtime::Receiver<controller::ControllerMessage>>
      channel = runtime::make_channel<controller::ControllerMessage>();
  commands::CommandContext context{.shell = shell, .controller = channel.first};
  shell::CommandRegistry registry;
  std::unique_ptr<state::AppState> app;
  std::unique_ptr<state::AppFeedbackState> feedback;
  std::shared_ptr<feedback::Briselbar> bar;
  std::shared_ptr<feedback::Overlay> overlay;
};

}  // namespace brisel::test
