// The undo of the AI edit on real parts: a dictation whose clean-up by the development service
// changed the words ("Hello world" became "Hello world."), pasted into a GTK text field under
// Xvfb through the X11 clipboard and XTest; then the bar's undo, in that field and after the
// user went to another window. Skipped when a program it needs is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_host/pulse/pulse_audio_host.hpp"
#include "build_paths.hpp"
#include "fakes/fake_host_bar.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "support_code/child_process.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/dictation_rig.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/xvfb_server.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* copied_toast = "Copied what you said. Paste it where you need it.";

// Whether the line is the press of a modifier key alone, which comes before each chord.
bool modifier_alone(const std::string& line) {
  for (const char* key : {"KEY Control_", "KEY Shift_", "KEY Alt_", "KEY Meta_", "KEY Super_"}) {
    if (line.starts_with(key)) return true;
  }
  return false;
}

// The field's output lines up to and including the one that shows `text`, each text in plain
// words ("TEXT Note: "), the presses of modifier keys left out; empty when that text did not come
// within `limit`.
std::vector<std::string> lines_until_text(ChildProcess& field, const std::string& text,
                                          std::chrono::milliseconds limit) {
  std::vector<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto line = field.read_line(200ms);
    if (!line) continue;
    if (modifier_alone(*line)) continue;
    if (!line->starts_with("TEXT ")) {
      seen.push_back(*line);
      continue;
    }
    seen.push_back("TEXT " + from_hex(line->substr(5)));
    if (seen.back() == "TEXT " + text) return seen;
  }
  return {};
}

std::vector<state::HistoryEntry> stored(InProcessDictation& dictation) {
  return dictation.app_state().history.with(
      [](state::HistoryStore& store) { return store.entries; });
}

// The state of the history entry that an undo has rewritten to the words as spoken.
bool reverted(const state::HistoryEntry& entry) {
  return entry.text == "Hello world" && !entry.polished && !entry.rawText && entry.words == 2;
}

// Whether the history comes to hold `count` entries, the newest rewritten by an undo.
bool newest_reverted(InProcessDictation& dictation, std::size_t count) {
  return holds_within(
      [&] {
        const auto entries = stored(dictation);
        return entries.size() == count && reverted(entries.front());
      },
      10s);
}

class AiEditUndoDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::available() || !PulseDaemon::binary_available()) {
      GTEST_SKIP() << "Xvfb and pulseaudio are needed";
    }
    x_server_.emplace();
    ASSERT_TRUE(x_server_->running());
    ::setenv("DISPLAY", x_server_->display().c_str(), 1);
    // No accessibility bus here: the undo does without one.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    pulse_.emplace();
    ASSERT_EQ(pulse_->error(), "");
    ASSERT_TRUE(pulse_->use_pipe_microphone("mic"));
    service_.emplace();
    // "Hello world" as heard; the service's clean-up makes it "Hello world.".
    service_->choose_speech(instant_speech());
  }

  // One hold of the key with sound on the microphone; the field's text once the paste came.
  void dictate(InProcessDictation& dictation, ChildProcess& field, const std::string& expected) {
    const auto seen = dictation.shell().transcript_events();
    ASSERT_TRUE(dictation.send(controller::HoldDown{0}));
    ASSERT_TRUE(dictation.shell().wait_for_transcript_events(seen, 20s));
    ASSERT_TRUE(speak_into(pulse_->pipe_path("mic"), std::vector<std::uint8_t>(3'200, 0)));
    ASSERT_TRUE(dictation.send(controller::HoldUp{}));
    ASSERT_FALSE(lines_until_text(field, expected, 30s).empty())
        << "the field never showed \"" << expected << "\"";
  }

  std::optional<XvfbServer> x_server_;
  std::optional<PulseDaemon> pulse_;
  std::optional<DevService> service_;
};

TEST_F(AiEditUndoDesktop, UndoReplacesThePasteInPlaceOrCopiesItOnceTheUserHasMovedOn) {
  auto field =
      start_active_text_field(BRISEL_TEXT_FIELD_APP, {"--text", "Note: ", "--select", "6", "6"});
  ASSERT_NE(field, nullptr) << "the text field did not start";
  state::Settings settings;
  settings.playSounds = false;
  settings.autoLearn = false;
  InProcessDictation dictation(*service_, std::make_shared<audio_host::pulse::PulseAudioHost>(),
                               settings);
  FakeHostBar& bar = dictation.bar();
  const auto artifacts =
      std::filesystem::path(BRISEL_BINARY_DIR) / "test-artifacts" / "ai-edit-undo";
  // What the bar asks to show its "Undo AI edit".
  const auto offers_undo = [hooks = dictation.bar_hooks()] { return hooks.can_undo_ai(); };

  // In the same field within 30 s: Ctrl+Z takes the paste back, the words as spoken are pasted
  // in its place. A second undo just after it (a double click) finds nothing left to undo.
  ASSERT_NO_FATAL_FAILURE(dictate(dictation, *field, "Note: Hello world. "));
  ASSERT_TRUE(holds_within(offers_undo, 10s)) << "the bar never offered the undo";
  const auto updates_before = dictation.shell().events_named("brisel://history-updated");
  dictation.undo_ai_edit();
  dictation.undo_ai_edit();
  const auto undo_lines = lines_until_text(*field, "Note: Hello world ", 20s);
  ASSERT_FALSE(undo_lines.empty()) << "the paste was not replaced";
  EXPECT_EQ(undo_lines, (std::vector<std::string>{"KEY ctrl+z", "TEXT Note: ", "KEY ctrl+v",
                                                  "TEXT Note: Hello world "}));
  ASSERT_TRUE(newest_reverted(dictation, 1)) << "the history entry was not rewritten";
  EXPECT_TRUE(holds_within(
      [&] {
        return dictation.shell().events_named("brisel://history-updated") == updates_before + 1;
      },
      5s));
  EXPECT_FALSE(offers_undo());
  EXPECT_EQ(bar.toast(), std::nullopt) << "an undo in place shows no toast";
  // Whatever the second undo could have done would have come by now (it waits 350 ms).
  EXPECT_EQ(field->read_line(1'500ms), std::nullopt) << "a second undo reached the field";
  keep_screenshot(artifacts / "undone-in-place.png");

  // The user goes to another window after the next dictation: the undo types nothing anywhere
  // and leaves the words as spoken on the clipboard, with a toast that says so.
  ASSERT_NO_FATAL_FAILURE(dictate(dictation, *field, "Note: Hello world Hello world. "));
  ASSERT_TRUE(holds_within(offers_undo, 10s)) << "the bar never offered the undo";
  auto other = start_active_text_field(BRISEL_TEXT_FIELD_APP, {"--class", "Brisel-other-field"});
  ASSERT_NE(other, nullptr) << "the other field did not start";
  dictation.undo_ai_edit();
  std::optional<feedback::Toast> toast;
  ASSERT_TRUE(holds_within([&] { return (toast = bar.toast()).has_value(); }, 20s))
      << "no toast after the undo";
  EXPECT_EQ(toast->kind, feedback::ToastKind::info);
  EXPECT_EQ(toast->text, copied_toast);
  EXPECT_EQ(toast->action, std::nullopt);
  platform::linux_x11::X11Clipboard clipboard;
  const auto copied = clipboard.read_text(platform::Selection::clipboard);
  ASSERT_TRUE(copied.has_value()) << copied.error();
  EXPECT_EQ(*copied, std::optional<std::string>("Hello world "));
  ASSERT_TRUE(newest_reverted(dictation, 2)) << "the history entry was not rewritten";
  EXPECT_TRUE(reverted(stored(dictation).back()));
  EXPECT_EQ(field->read_line(500ms), std::nullopt) << "the undo typed into the first field";
  EXPECT_EQ(other->read_line(500ms), std::nullopt) << "the undo typed into the other field";
  keep_screenshot(artifacts / "copied-elsewhere.png");
}

}  // namespace
}  // namespace brisel::test
