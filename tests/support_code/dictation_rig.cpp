/*
 * Builds a dictation controller around a running development service, so that a test can send it
 * messages and watch the results. The constructor signs in with a token from the service, gives
 * the bar's hooks and the controller the same undo slot and frontmost-app object, and starts the
 * controller on the receiving end of the channel; `send` feeds the other end.
 * `TranscriptWatchingShell` counts emitted events under a mutex, so a test thread can wait for
 * progress instead of sleeping.
 */
#include "support_code/dictation_rig.hpp"

#include <cstdlib>
#include <filesystem>

#include "audio_host/sound_player.hpp"
#include "auth/renewal_gate.hpp"
#include "backend/client.hpp"
#include "controller/bar_hooks.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_frontmost_app.hpp"
#include "platform/permissions.hpp"
#include "state/history_operations.hpp"
#include "support_code/child_process.hpp"

namespace brisel::test {
namespace {

class NoSounds final : public audio_host::SoundPlayer {
 public:
  void play_file(const std::filesystem::path& /*path*/, float /*volume*/) override {}
};

// Asks the service for a token, so the service must be running already; a failed request throws
// out of the rig's constructor.
support::SharedRef<state::AppState> signed_in_state(const state::AppPaths& paths,
                                                    const state::Settings& settings,
                                                    const DevService& service) {
  return support::make_shared_ref<state::AppState>(
      paths, settings, state::AuthState{.access_token = service.issue_token(), .user = {}},
      std::make_shared<state::HistoryStore>(state::start_history(
          paths.history_path, paths.audio_dir, settings.historyRetention, nullptr)));
}

}  // namespace

// Answers yes to each permission question, so a test does not depend on the desktop's own
// settings.
class InProcessDictation::Grants final : public platform::Permissions {
 public:
  std::string microphone_permission() override { return "granted"; }
  bool accessibility_granted() override { return true; }
  bool input_monitoring_granted() override { return true; }
};

// The tokens carry their own spacing: "Hello" and " world" join to "Hello world".
support::Json instant_speech() {
  return support::Json::parse(R"({"script": [
    {"on": "audio", "bytes": 1920,
     "send": {"tokens": [{"text": "Hello", "is_final": true, "language": "en"}]}},
    {"on": "end",
     "send": {"tokens": [{"text": " world", "is_final": true, "language": "en"},
                         {"text": "<end>", "is_final": true}]}},
    {"on": "end", "send": {"tokens": [], "finished": true}}]})");
}

// The count changes under the mutex that the waiting thread holds for its check, so a wake-up
// cannot fall between that check and its sleep. Only transcript events notify, as the one wait in
// this class is for those.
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
  // `find` leaves the map as it is, so asking for a name that was not emitted adds no entry.
  const auto found = event_counts_.find(event);
  return found == event_counts_.end() ? 0 : found->second;
}

std::uint64_t TranscriptWatchingShell::transcript_events() {
  const std::lock_guard lock(mutex_);
  return transcript_events_;
}

// Read `transcript_events()` before the action and pass the result as `seen`. With 3 seen and the
// event already in, the count is 4 and the call returns at once, so an early event is not missed.
bool TranscriptWatchingShell::wait_for_transcript_events(std::uint64_t seen,
                                                         std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this, seen] { return transcript_events_ > seen; });
}

// The members are built in the order the class declares them, which later ones rely on: the folder
// before the paths, the paths before the state, the runtime and channel before the controller.
// `shell_`, `runtime_` and `bar_` are not in the list and are default-constructed at their place
// in that order.
InProcessDictation::InProcessDictation(const DevService& service,
                                       std::shared_ptr<audio_host::AudioHost> audio_host,
                                       const state::Settings& settings,
                                       std::shared_ptr<platform::Accessibility> accessibility)
    : paths_(state::app_paths_in(folder_.path())),
      app_state_(signed_in_state(paths_, settings, service)),
      frontmost_(support::make_shared_ref<platform::linux_x11::X11FrontmostApp>()),
      undo_(support::make_shared_ref<controller::UndoSlot>()),
      bar_hooks_(controller::make_bar_hooks({.undo = undo_,
                                             .frontmost = frontmost_,
                                             .permissions = support::make_shared_ref<Grants>(),
                                             .blocking_pool = runtime_.blocking_pool()})),
      channel_(runtime::make_channel<controller::ControllerMessage>()),
      controller_(
          {.shell = shell_,
           .runtime = runtime_,
           .state = app_state_,
           .account = support::make_shared_ref<const auth::AccountAccess>(
               auth::AccountAccess{.auth = {app_state_, app_state_->auth},
                                   .secrets_path = paths_.secrets_path,
                                   .credentials = support::make_shared_ref<FakeCredentialStore>(),
                                   .emit_account_changed = [] {},
                                   .client = backend::shared_client(),
                                   .api_base_url = service.base_url(),
                                   .blocking_pool = runtime_.blocking_pool(),
                                   .renewals = auth::RenewalGate::shared(),
                                   .clock = runtime::system_clock()}),
           .output_mute = support::make_shared_ref<audio::OutputMute>(nullptr),
           .permissions = support::make_shared_ref<Grants>(),
           .shortcuts = support::make_shared_ref<controller::NoTemporaryShortcuts>(),
           .audio_host = support::SharedRef(std::move(audio_host)),
           .sound_player = support::make_shared_ref<NoSounds>(),
           .ai = support::make_shared_ref<backend::BackendAiService>(backend::shared_client()),
           .clipboard = support::make_shared_ref<platform::linux_x11::X11Clipboard>(),
           .frontmost = frontmost_,
           .accessibility = std::move(accessibility),
           .undo = undo_,
           .overlay = support::SharedRef(bar_.overlay()),
           .bar = support::SharedRef(bar_.bar())},
          channel_.first) {
  // The receiver is moved out, so this can run only once; it comes last, when the parts handed to
  // the controller exist.
  controller_.start(std::move(channel_.second));
}

// The runtime's tasks refer to the controller's services and the bar: they end first.
InProcessDictation::~InProcessDictation() { runtime_.shutdown(); }

runtime::Task<shell::CommandResult> InProcessDictation::retry_history_entry(std::string id) {
  return controller_.retry_history_entry(std::move(id));
}

void InProcessDictation::undo_ai_edit() { controller_.undo_ai_edit(); }

bool keep_screenshot(const std::filesystem::path& file) {
  if (!program_exists("import")) return false;
  // The folder's error is dropped: when it could not be made, import cannot write the file and its
  // exit status gives the false.
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  // The single quotes keep a path with spaces as one argument of the shell.
  const std::string command = "import -window root '" + file.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Uses the sending end, which stays in `channel_` after the constructor gave the receiving end
// away.
bool InProcessDictation::send(controller::ControllerMessage message) {
  return channel_.first.send(std::move(message));
}

}  // namespace brisel::test
