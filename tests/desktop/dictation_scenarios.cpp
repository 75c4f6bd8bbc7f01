// Dictation scenarios on the real program, as a user runs it: the built program under Xvfb with
// a session bus and keyring of its own, a private PulseAudio whose microphone is a pipe fed
// with speech made by espeak-ng, the development service, and a GTK text field with the focus.
// The keys are pressed through XTest; what the overlay page shows comes from its test probe
// ("overlay-state" reports in the program's log), and each phase is kept as a screenshot in the
// artifact folder (first argument).
//
// The program's build talks to the service on a fixed loopback port. The scenarios first move
// into a network of their own, so that the port is theirs alone; where that is not allowed the
// shared loopback is used and the port must be free.
#include "support_code/program_desktop.hpp"
// After GoogleTest (through the harness): Xlib defines None, which GoogleTest uses as a name.
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support_code/desktop_input.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

class DictationScenarios : public ProgramDesktopTest {};

constexpr auto patience = desktop_patience;

std::filesystem::path desktop_folder() { return DictationScenarios::folder(); }

// The entry of a dictation with this text in the program's history, and its recording.
std::optional<state::HistoryEntry> history_entry(const std::string& text) {
  return brisel::test::history_entry(desktop_folder(), text);
}

TEST_F(DictationScenarios, HoldSpeakReleaseShowsThePhasesAndTypesTheText) {
  open_field();
  const auto mark = log_mark();
  hold_and_say("close the door please", "hold");
  EXPECT_EQ(keyboard().mapped(overlay_title), 1) << "the overlay was not shown while listening";
  ASSERT_TRUE(wait_for_phase("processing", mark));
  screenshot("hold-processing");
  EXPECT_EQ(field_text(), "Close the door please. ");
  expect_idle_and_quiet(mark);
  screenshot("hold-idle");

  // The dictation is in the history, with its recording as a WAV file.
  std::optional<state::HistoryEntry> entry;
  ASSERT_TRUE(
      eventually([&] { return (entry = history_entry("Close the door please.")).has_value(); }));
  EXPECT_TRUE(entry->inserted);
  EXPECT_FALSE(entry->failed);
  ASSERT_TRUE(entry->hasAudio);
  const auto wav = desktop_folder() / "audio" / (entry->id + ".wav");
  std::ifstream audio(wav, std::ios::binary);
  std::string header(12, '\0');
  audio.read(header.data(), 12);
  EXPECT_EQ(header.substr(0, 4), "RIFF") << wav;
  EXPECT_EQ(header.substr(8, 4), "WAVE") << wav;
  // More than the second of speech at 16 kHz, 16 bits.
  EXPECT_GT(std::filesystem::file_size(wav), 32'000U);
}

TEST_F(DictationScenarios, DoubleTapDictatesHandsFreeUntilTheThirdPress) {
  open_field();
  const auto pcm = speech("close the door please");
  ASSERT_FALSE(pcm.empty());
  const auto mark = log_mark();
  keyboard().tap(XK_Control_R);
  std::this_thread::sleep_for(100ms);
  keyboard().tap(XK_Control_R);
  ASSERT_TRUE(wait_for_phase("listening", mark));
  ASSERT_TRUE(eventually([] { return recordings(desktop_->pulse) > 0; }));
  ASSERT_TRUE(speak_into(desktop_->pulse.pipe_path("mic"), pcm));
  // Nothing is held, and the dictation still runs.
  EXPECT_EQ(recordings(desktop_->pulse), 1);
  screenshot("hands-free-listening");
  keyboard().tap(XK_Control_R);
  EXPECT_EQ(field_text(), "Close the door please. ");
  expect_idle_and_quiet(mark);
}

TEST_F(DictationScenarios, EscapeWhileListeningInsertsNothing) {
  open_field();
  const auto mark = log_mark();
  keyboard().press(XK_Control_R);
  ASSERT_TRUE(wait_for_phase("listening", mark));
  ASSERT_TRUE(eventually([] { return recordings(desktop_->pulse) > 0; }));
  ASSERT_TRUE(speak_into(desktop_->pulse.pipe_path("mic"), speech("close the window")));
  keyboard().tap(XK_Escape);
  keyboard().release(XK_Control_R);
  expect_idle_and_quiet(mark);
  EXPECT_EQ(field_text(3s), std::nullopt) << "a cancelled dictation was typed";
  EXPECT_FALSE(history_entry("Close the window.").has_value());
}

TEST_F(DictationScenarios, RefusedGrantShowsTheErrorThenHides) {
  open_field();
  desktop_->service.fault("grant",
                          {{"status", 402},
                           {"json", {{"code", "insufficient_credit"}, {"message", "none"}}},
                           {"times", 1}});
  const auto mark = log_mark();
  keyboard().press(XK_Control_R);
  // The error phase carries the message the overlay shows.
  const auto error = wait_for_phase(
      "error You're out of Parlwise credit. Upgrade to Unlimited to dictate without using credit.",
      mark);
  ASSERT_TRUE(error) << "the credit error was not shown";
  EXPECT_EQ(keyboard().mapped(overlay_title), 1);
  screenshot("refused-error");
  keyboard().release(XK_Control_R);
  expect_idle_and_quiet(*error);
  EXPECT_EQ(field_text(2s), std::nullopt);
}

TEST_F(DictationScenarios, ATerminalGetsThePasteChordWithShift) {
  open_field({"--class", "Gnome-terminal"});
  const auto mark = log_mark();
  hold_and_say("close the door please");
  std::vector<std::string> keys;
  while (auto line = field_->read_line(patience)) {
    if (line->starts_with("KEY ")) keys.push_back(line->substr(4));
    if (!keys.empty() && keys.back().ends_with("+v")) break;
  }
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), "ctrl+shift+v");
  expect_idle_and_quiet(mark);
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
