#include "support_code/dictation_rig.hpp"

#include <cstdlib>
#include <filesystem>

#include "audio_host/sound_player.hpp"
#include "auth/renewal_gate.hpp"
#include "backend/client.hpp"
#include "platform/permissions.hpp"
#include "state/history_operations.hpp"
#include "support_code/child_process.hpp"

namespace brisel::test {
namespace {

class NoSounds final : public audio_host::SoundPlayer {
 public:
  void play_file(const std::filesystem::path& /*path*/, float /*volume*/) override {}
};

state::AppState signed_in_state(const state::AppPaths& paths, const state::Settings& settings,
                                const DevService& service) {
  return {paths, settings, state::AuthState{.access_token = service.issue_token(), .user = {}},
          std::make_shared<state::HistoryStore>(state::start_history(
              paths.history_path, paths.audio_dir, settings.historyRetention, nullptr))};
}

}  // namespace

class InProcessDictation::Grants final : public platform::Permissions {
 public:
  std::string microphone_permission() override { return "granted"; }
  bool accessibility_granted() override { return true; }
  bool input_monitoring_granted() override { return true; }
};

support::Json instant_speech() {
  return support::Json::parse(R"({"script": [
    {"on": "audio", "bytes": 1920,
     "send": {"tokens": [{"text": "Hello", "is_final": true, "language": "en"}]}},
    {"on": "end",
     "send": {"tokens": [{"text": " world", "is_final": true, "language": "en"},
                         {"text": "<end>", "is_final": true}]}},
    {"on": "end", "send": {"tokens": [], "finished": true}}]})");
}

shell::ShellResult TranscriptWatchingShell::emit(std::string_view event,
                                                 std::string_view /*payload_json*/) {
  const std::lock_guard lock(mutex_);
  ++event_counts_[std::string(event)];
  if (event == "brisel://transcript") {
    ++transcript_events_;
    changed_.notify_all();
  }
  return {};
}

std::uint64_t TranscriptWatchingShell::events_named(std::string_view event) {
  const std::lock_guard lock(mutex_);
  const auto found = event_counts_.find(event);
  return found == event_counts_.end() ? 0 : found->second;
}

std::uint64_t TranscriptWatchingShell::transcript_events() {
  const std::lock_guard lock(mutex_);
  return transcript_events_;
}

bool TranscriptWatchingShell::wait_for_transcript_events(std::uint64_t seen,
                                                         std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this, seen] { return transcript_events_ > seen; });
}

InProcessDictation::InProcessDictation(const DevService& service,
                                       std::shared_ptr<audio_host::AudioHost> audio_host,
                                       const state::Settings& settings,
                                       platform::Accessibility* accessibility)
    : paths_(state::app_paths_in(folder_.path())),
      app_state_(signed_in_state(paths_, settings, service)),
      permissions_(std::make_unique<Grants>()),
      ai_(backend::shared_client()),
      account_{.auth = app_state_.auth,
               .secrets_path = paths_.secrets_path,
               .credentials = credentials_,
               .emit_account_changed = [] {},
               .client = backend::shared_client(),
               .api_base_url = service.base_url(),
               .blocking_pool = runtime_.blocking_pool(),
               .renewals = auth::RenewalGate::shared(),
               .clock = runtime::system_clock()},
      controller_({.shell = shell_,
                   .state = app_state_,
                   .runtime = runtime_,
                   .account = account_,
                   .output_mute = output_mute_,
                   .permissions = *permissions_,
                   .shortcuts = shortcuts_,
                   .audio_host = std::move(audio_host),
                   .sound_player = std::make_shared<NoSounds>(),
                   .ai = ai_,
                   .clipboard = clipboard_,
                   .frontmost = frontmost_,
                   .accessibility = accessibility}) {
  auto [sender, receiver] = runtime::make_channel<controller::ControllerMessage>();
  sender_.emplace(sender);
  controller_.start(std::move(sender), std::move(receiver));
}

// The runtime's tasks refer to the controller and the state: they end first.
InProcessDictation::~InProcessDictation() {
  sender_.reset();
  runtime_.shutdown();
}

void InProcessDictation::attach_feedback(std::shared_ptr<feedback::Overlay> overlay,
                                         std::shared_ptr<feedback::Briselbar> bar) {
  controller_.attach_feedback(std::move(overlay), std::move(bar));
}

runtime::Task<shell::CommandResult> InProcessDictation::retry_history_entry(std::string id) {
  return controller_.retry_history_entry(std::move(id));
}

void InProcessDictation::undo_ai_edit() { controller_.undo_ai_edit(); }

feedback::BarHooks InProcessDictation::bar_hooks() { return controller_.bar_hooks(); }

bool keep_screenshot(const std::filesystem::path& file) {
  if (!program_exists("import")) return false;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  const std::string command = "import -window root '" + file.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

bool InProcessDictation::send(controller::ControllerMessage message) {
  return sender_->send(std::move(message));
}

}  // namespace brisel::test
