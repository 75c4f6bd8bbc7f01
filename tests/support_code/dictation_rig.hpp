#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "audio/output_mute.hpp"
#include "audio_host/audio_host.hpp"
#include "auth/account_access.hpp"
#include "backend/ai_service.hpp"
#include "controller/app_controller.hpp"
#include "controller/message.hpp"
#include "controller/messaging.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/fake_host_bar.hpp"
#include "fakes/fake_shell.hpp"
#include "state/app_paths.hpp"
#include "state/app_state.hpp"
#include "support/json.hpp"
#include "support/shared_ref.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::test {

// The speech session of a grant that answers at once: a word on the first audio, the rest of
// "Hello world" at the end of the stream, then the end.
support::Json instant_speech();

// A shell that counts the live-transcript events: the controller clears the transcript as the
// recording starts to stream, so the count tells when a hold has become a recording.
class TranscriptWatchingShell final : public FakeShell {
 public:
  shell::ShellResult emit(std::string_view event, std::string_view payload_json) override;
  [[nodiscard]] std::uint64_t transcript_events();
  // How many events of this name were emitted.
  [[nodiscard]] std::uint64_t events_named(std::string_view event);
  // Waits until more than `seen` transcript events have come; false after `limit`.
  bool wait_for_transcript_events(std::uint64_t seen, std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t transcript_events_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> event_counts_;
};

// The program's dictation controller with its real services (X11 paste, the given audio host,
// the service client) in this process: signed in to the development service, with its files in
// a temporary folder, microphone and input grants given and no sounds, and a floating bar and an
// overlay on a fake window host. Key presses go in through `send`. The runtime's tasks end
// before the parts they use, also when the owner returns early.
class InProcessDictation {
 public:
  // `accessibility`, when given, is what the auto-learn watch reads.
  InProcessDictation(const DevService& service, std::shared_ptr<audio_host::AudioHost> audio_host,
                     const state::Settings& settings,
                     std::shared_ptr<platform::Accessibility> accessibility = nullptr);
  ~InProcessDictation();
  InProcessDictation(const InProcessDictation&) = delete;
  InProcessDictation& operator=(const InProcessDictation&) = delete;

  bool send(controller::ControllerMessage message);
  // The history screen's retry of an entry's recording, to be run to its end.
  runtime::Task<shell::CommandResult> retry_history_entry(std::string id);
  // The bar's "Undo AI edit": starts the undo on the runtime and returns at once.
  void undo_ai_edit();
  // What the floating bar asks of the dictations (the undo offer among them).
  [[nodiscard]] const feedback::BarHooks& bar_hooks() const { return bar_hooks_; }
  // The floating bar the controller shows its toasts on.
  [[nodiscard]] FakeHostBar& bar() { return bar_; }
  [[nodiscard]] TranscriptWatchingShell& shell() { return shell_; }
  [[nodiscard]] state::AppState& app_state() { return *app_state_; }

 private:
  class Grants;

  TempDir folder_;
  state::AppPaths paths_;
  support::SharedRef<state::AppState> app_state_;
  TranscriptWatchingShell shell_;
  runtime::Runtime runtime_;
  // The application in front, for the dictations and the bar.
  support::SharedRef<platform::FrontmostApp> frontmost_;
  support::SharedRef<controller::UndoSlot> undo_;
  feedback::BarHooks bar_hooks_;
  FakeHostBar bar_;
  std::pair<controller::ControllerSender, controller::ControllerReceiver> channel_;
  controller::AppController controller_;
};

// Polls `condition` every 50 ms until it holds; false when `limit` passed first.
template <class Condition>
bool holds_within(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Keeps a picture of the whole X screen as the PNG file `file` (its folder made when missing),
// for a person to look at; false when ImageMagick's import is missing or failed.
bool keep_screenshot(const std::filesystem::path& file);

}  // namespace brisel::test
