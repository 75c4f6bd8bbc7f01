#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/account_access.hpp"
#include "auth/renewal_gate.hpp"
#include "backend/client.hpp"
#include "commands/context.hpp"
#include "commands/dispatcher.hpp"
#include "fakes/fake_audio_host.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/text_platform.hpp"
#include "feedback/briselbar.hpp"
#include "feedback/overlay.hpp"
#include "platform/permissions.hpp"
#include "runtime/clock.hpp"
#include "runtime/scheduler.hpp"
#include "shell/state_bridge.hpp"
#include "state/app_events.hpp"
#include "state/app_paths.hpp"
#include "state/app_state.hpp"
#include "state/feedback_state.hpp"
#include "state/history.hpp"
#include "state/i18n.hpp"
#include "state/settings_json.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/shared_ref.hpp"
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
  }
  // A test that changes the UI language leaves the next suite of the same process in English.
  ~CommandFixture() override { state::set_current_ui_language("en"); }

  // A fresh application state with these settings, the account, bar and overlay over it, and
  // the commands registered anew with a context of all of them. The hooks start empty.
  void make_state(const state::Settings& settings) {
    const auto paths = state::app_paths_in(dir.path());
    auto history = std::make_shared<state::HistoryStore>();
    history->path = paths.history_path;
    history->audio_dir = paths.audio_dir;
    history->retention = settings.historyRetention;
    app = std::make_shared<state::AppState>(paths, settings, state::AuthState{}, history);
    const support::SharedRef<state::AppState> state(app);
    account = support::make_shared_ref<const auth::AccountAccess>(
                  auth::AccountAccess{
                      .auth = {state, state->auth},
                      .secrets_path = paths.secrets_path,
                      .credentials = credentials,
                      .emit_account_changed = [this] { state::emit_account_changed(bridge); },
                      .client = backend::shared_client(),
                      .api_base_url = account_base_url,
                      .blocking_pool = pool,
                      .renewals = auth::RenewalGate::shared(),
                      .clock = runtime::system_clock()})
                  .shared();
    feedback = std::make_unique<state::AppFeedbackState>(*app);
    bar = feedback::Briselbar::create(
        {.host = bridge, .app = *feedback, .scheduler = scheduler, .clock = clock, .hooks = {}});
    overlay = feedback::Overlay::create(
        {.host = bridge, .app = *feedback, .bar = *bar, .scheduler = scheduler});
    context = std::make_shared<commands::CommandContext>(
        commands::CommandContext{.shell = shell,
                                 .controller = channel.first,
                                 .state = state,
                                 .permissions = support::make_shared_ref<FakePermissions>(),
                                 .clipboard = shared_clipboard,
                                 .blocking_pool = pool,
                                 .audio_host = support::make_shared_ref<FakeAudioHost>(),
                                 .bar = support::SharedRef(bar),
                                 .overlay = support::SharedRef(overlay),
                                 .account = support::SharedRef(account),
                                 .hooks = {}});
    commands::register_commands(registry, support::SharedRef(context));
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
  support::SharedRef<FakeClipboard> shared_clipboard = support::make_shared_ref<FakeClipboard>();
  FakeClipboard& clipboard = *shared_clipboard;
  // The account's store and service; a test that talks to a service sets its address and makes
  // the state again.
  support::SharedRef<FakeCredentialStore> credentials =
      support::make_shared_ref<FakeCredentialStore>();
  std::string account_base_url = "http://127.0.0.1:1";
  // The blocking pool of the account's work and of the commands that wait off the main thread.
  runtime::asio::thread_pool pool{2};
  runtime::ManualClock clock;
  runtime::ManualScheduler scheduler{clock};
  std::pair<runtime::Sender<controller::ControllerMessage>,
            runtime::Receiver<controller::ControllerMessage>>
      channel = runtime::make_channel<controller::ControllerMessage>();
  shell::CommandRegistry registry;
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<const auth::AccountAccess> account;
  std::unique_ptr<state::AppFeedbackState> feedback;
  std::shared_ptr<feedback::Briselbar> bar;
  std::shared_ptr<feedback::Overlay> overlay;
  std::shared_ptr<commands::CommandContext> context;
};

}  // namespace brisel::test
