// A whole dictation on real parts: a private PulseAudio daemon whose microphone is a pipe fed
// with speech made by espeak-ng, the development service for the grant, the speech stream and
// the clean-up, and an X server (Xvfb) with a GTK text field that receives the paste. The key
// presses come through the controller channel. Skipped when a program it needs is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio_host/pulse/pulse_audio_host.hpp"
#include "build_paths.hpp"
#include "state/history_operations.hpp"
#include "support_code/child_process.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/dictation_rig.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/speech_streaming.hpp"
#include "support_code/xvfb_server.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

// The entry is booked first and its recording attached just after.
std::vector<state::HistoryEntry> wait_for_history(state::AppState& app_state) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto entries = app_state.history.with([](state::HistoryStore& store) { return store.entries; });
    const bool complete = !entries.empty() && entries.front().hasAudio && entries.front().inserted;
    if (complete || std::chrono::steady_clock::now() > deadline) return entries;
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

  state::Settings settings;
  settings.playSounds = false;
  settings.autoLearn = false;
  InProcessDictation dictation(service, std::make_shared<audio_host::pulse::PulseAudioHost>(),
                               settings);

  ASSERT_TRUE(dictation.send(controller::HoldDown{0}));
  // The microphone's pipe plays on whether anyone records or not: speak once recording runs.
  ASSERT_TRUE(dictation.shell().wait_for_transcript_events(0, 20s));
  ASSERT_TRUE(speak_into(pulse.pipe_path("mic"), *speech));
  ASSERT_TRUE(dictation.send(controller::HoldUp{}));

  std::string text;
  while (auto next = field.read_line(20'000ms)) {
    if (next->starts_with("TEXT ")) {
      text = from_hex(next->substr(5));
      break;
    }
  }
  EXPECT_EQ(text, "Close the door please. ");
  // The entry is booked before the paste and marked as inserted just after it.
  const auto entries = wait_for_history(dictation.app_state());
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries.front().text, "Close the door please.");
  EXPECT_TRUE(entries.front().inserted);
  EXPECT_TRUE(entries.front().hasAudio);
}

}  // namespace
}  // namespace brisel::test
