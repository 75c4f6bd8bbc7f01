// A whole dictation on real parts: a private PulseAudio daemon whose microphone is a pipe fed
// with speech made by espeak-ng, the development service for the grant, the speech stream and
// the clean-up, and an X server (Xvfb) with a GTK text field that receives the paste. The key
// presses come through the controller channel. Skipped when a program it needs is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "audio_host/pulse/pulse_audio_host.hpp"
#include "auth/account_access.hpp"
#include "auth/renewal_gate.hpp"
#include "backend/ai_service.hpp"
#include "backend/client.hpp"
#include "controller/app_controller.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/fake_shell.hpp"
#include "state/app_paths.hpp"
#include "state/history_operations.hpp"
#include "support_code/child_process.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/speech_streaming.hpp"
#include "support_code/temp_dir.hpp"
#include "support_code/xvfb_server.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

class GrantedPermissions final : public platform::Permissions {
 public:
  std::string microphone_permission() override { return "granted"; }
  bool accessibility_granted() override { return true; }
  bool input_monitoring_granted() override { return true; }
};

class NoSounds final : public audio_host::SoundPlayer {
 public:
  void play_file(const std::filesystem::path& /*path*/, float /*volume*/) override {}
};

// Tells when the recording streams: the controller clears the live transcript as it starts.
class WatchedShell final : public FakeShell {
 public:
  shell::ShellResult emit(std::string_view event, std::string_view /*payload_json*/) override {
    if (event == "brisel://transcript") {
      std::lock_guard lock(mutex_);
      streaming_ = true;
      changed_.notify_all();
    }
    return {};
  }
  bool wait_for_streaming() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [this] { return streaming_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool streaming_ = false;
};

class ShutdownFirst {
 public:
  explicit ShutdownFirst(runtime::Runtime& runtime) : runtime_(runtime) {}
  ShutdownFirst(const ShutdownFirst&) = delete;
  ShutdownFirst& operator=(const ShutdownFirst&) = delete;
  ~ShutdownFirst() { runtime_.shutdown(); }

 private:
  runtime::Runtime& runtime_;
};

std::vector<state::HistoryEntry> wait_for_history(state::AppState& app_state) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto entries = app_state.history.with([](state::HistoryStore& store) { return store.entries; });
    if (!entries.empty() || std::chrono::steady_clock::now() > deadline) return entries;
    std::this_thread::sleep_for(20ms);
  }
}

TEST(DictationDesktop, HoldSpeakReleaseAndTheTextIsInTheField) {
  if (!XvfbServer::available() || !PulseDaemon::binary_available() || !has_program("espeak-ng") ||
      !has_program("sox")) {
    GTEST_SKIP() << "Xvfb, pulseaudio, espeak-ng and sox are needed";
  }
  XvfbServer x_server;
  ASSERT_TRUE(x_server.running());
  ::setenv("DISPLAY", x_server.display().c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  PulseDaemon pulse;
  ASSERT_EQ(pulse.error(), "");
  pulse.use_in_this_process();
  ASSERT_TRUE(pulse.add_pipe_source("mic", "Test Microphone", 16'000, 1).has_value());
  ASSERT_EQ(pulse.pactl({"set-default-source", "mic"}).status, 0);
  const auto speech = spoken_pcm("close the door please");
  ASSERT_TRUE(speech.has_value());

  DevService service;
  service.choose_speech({{"words", {"open", "close", "the", "window", "door", "please"}}});

  ChildProcess field({BRISEL_TEXT_FIELD_APP});
  std::optional<std::string> line = field.read_line(10'000ms);
  ASSERT_TRUE(line && line->starts_with("READY ")) << "the text field did not start";
  ASSERT_TRUE(activate_window(std::stoul(line->substr(6))));

  TempDir folder;
  const auto paths = state::app_paths_in(folder.path());
  state::Settings settings;
  settings.playSounds = false;
  settings.autoLearn = false;
  state::AppState app_state(paths, settings,
                            state::AuthState{.access_token = service.issue_token(), .user = {}},
                            std::make_shared<state::HistoryStore>(state::start_history(
                                paths.history_path, paths.audio_dir, settings.historyRetention)));
  WatchedShell shell;
  FakeCredentialStore credentials;
  runtime::Runtime runtime;
  audio::OutputMute output_mute(nullptr);
  GrantedPermissions permissions;
  controller::NoTemporaryShortcuts shortcuts;
  backend::BackendAiService ai(backend::shared_client());
  const auth::AccountAccess account{.auth = app_state.auth,
                                    .secrets_path = paths.secrets_path,
                                    .credentials = credentials,
                                    .emit_account_changed = [] {},
                                    .client = backend::shared_client(),
                                    .api_base_url = service.base_url(),
                                    .blocking_pool = runtime.blocking_pool(),
                                    .renewals = auth::RenewalGate::shared(),
                                    .clock = runtime::system_clock()};
  controller::AppController dictation(
      {.shell = shell,
       .state = app_state,
       .runtime = runtime,
       .account = account,
       .output_mute = output_mute,
       .permissions = permissions,
       .shortcuts = shortcuts,
       .audio_host = std::make_shared<audio_host::pulse::PulseAudioHost>(),
       .sound_player = std::make_shared<NoSounds>(),
       .ai = ai});
  // The runtime's tasks refer to the controller: they end before it does, also when an
  // assertion returns early.
  const ShutdownFirst shutdown_first{runtime};
  auto [sender, receiver] = runtime::make_channel<controller::ControllerMessage>();
  dictation.start(sender, std::move(receiver));

  ASSERT_TRUE(sender.send(controller::HoldDown{0}));
  // The microphone's pipe plays on whether anyone records or not: speak once recording runs.
  ASSERT_TRUE(shell.wait_for_streaming());
  ASSERT_TRUE(speak_into(pulse.pipe_path("mic"), *speech));
  ASSERT_TRUE(sender.send(controller::HoldUp{}));

  std::string text;
  while (auto next = field.read_line(20'000ms)) {
    if (next->starts_with("TEXT ")) {
      text = from_hex(next->substr(5));
      break;
    }
  }
  EXPECT_EQ(text, "Close the door please. ");
  // The entry is booked just after the paste.
  const auto entries = wait_for_history(app_state);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries.front().text, "Close the door please.");
  EXPECT_TRUE(entries.front().inserted);
  EXPECT_TRUE(entries.front().hasAudio);
}

}  // namespace
}  // namespace brisel::test
