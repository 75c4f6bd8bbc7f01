// Auto-learn on real parts: a dictation pasted into a GTK text field under Xvfb (speech from
// espeak-ng through a private PulseAudio, the development service), the field on an
// accessibility bus of the test's own, read by the program's AT-SPI reader. The test then
// corrects a word with the keyboard as a user would, and retries the stored recording. Skipped when
// a program it needs is missing.
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio_host/pulse/pulse_audio_host.hpp"
#include "build_paths.hpp"
#include "fakes/fake_host_bar.hpp"
#include "feedback/briselbar.hpp"
#include "platform/linux/atspi_accessibility.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_frontmost_app.hpp"
#include "state/settings_store.hpp"
#include "support_code/accessibility_bus.hpp"
#include "support_code/child_process.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/dictation_rig.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/run_task.hpp"
#include "support_code/speech_streaming.hpp"
#include "support_code/xvfb_server.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

// The program's reader, counting the times it found the focused field: the watch asks once to
// find the dictation in the field and again at each poll.
class CountingReader final : public platform::Accessibility {
 public:
  explicit CountingReader(platform::Accessibility& reader) : reader_(reader) {}
  std::unique_ptr<platform::AccessibleField> focused_field() override {
    auto field = reader_.focused_field();
    if (field) ++found_;
    return field;
  }
  [[nodiscard]] int found() const { return found_.load(); }

 private:
  platform::Accessibility& reader_;
  std::atomic<int> found_{0};
};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(AutoLearnDesktop, ACorrectedWordIsLearnedAndARetryRewritesTheEntry) {
  if (!XvfbServer::available() || !PulseDaemon::binary_available() || !has_program("espeak-ng") ||
      !has_program("sox") || !AccessibilityBus::available()) {
    GTEST_SKIP() << "Xvfb, pulseaudio, espeak-ng, sox and at-spi2-core are needed";
  }
  if (atspi_is_initialized() != FALSE) {
    GTEST_SKIP()
        << "libatspi connects once per process; run in a process of its own, as ctest does";
  }
  XvfbServer x_server;
  ASSERT_TRUE(x_server.running());
  ::setenv("DISPLAY", x_server.display().c_str(), 1);
  // The receiving field must be on the accessibility bus.
  ::unsetenv("NO_AT_BRIDGE");
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  AccessibilityBus bus;
  ASSERT_EQ(bus.error(), "");
  // The reader's work runs where the program's GTK main loop would.
  DefaultMainLoopThread main_loop;
  PulseDaemon pulse;
  ASSERT_EQ(pulse.error(), "");
  ASSERT_TRUE(pulse.use_pipe_microphone("mic"));
  const auto speech = spoken_pcm("close the door please");
  ASSERT_TRUE(speech.has_value());
  DevService service;
  service.choose_speech({{"words", {"close", "the", "door", "please", "window"}}});
  auto field = start_active_text_field(BRISEL_TEXT_FIELD_APP, {});
  ASSERT_NE(field, nullptr) << "the text field did not start";

  platform::linux_x11::X11FrontmostApp frontmost;
  platform::linux_desktop::AtspiAccessibility reader({.frontmost_pid = [&frontmost] {
    const auto window = frontmost.frontmost();
    return window ? window->pid : 0;
  }});
  const auto counting = std::make_shared<CountingReader>(reader);

  state::Settings settings;
  settings.playSounds = false;
  settings.autoLearn = true;
  InProcessDictation dictation(service, std::make_shared<audio_host::pulse::PulseAudioHost>(),
                               settings, counting);
  FakeHostBar& bar = dictation.bar();

  ASSERT_TRUE(dictation.send(controller::HoldDown{0}));
  ASSERT_TRUE(dictation.shell().wait_for_transcript_events(0, 20s));
  ASSERT_TRUE(speak_into(pulse.pipe_path("mic"), *speech));
  ASSERT_TRUE(dictation.send(controller::HoldUp{}));
  std::string text;
  while (auto next = field->read_line(20'000ms)) {
    if (next->starts_with("TEXT ")) {
      text = from_hex(next->substr(5));
      break;
    }
  }
  ASSERT_EQ(text, "Close the door please. ");

  // The watch has found the dictation in the field once it polls: then the user corrects
  // "door" to "Dorr" with the keyboard, the caret being at the end of the text.
  ASSERT_TRUE(holds_within([&] { return counting->found() >= 2; }, 30s))
      << "the watch never read the field";
  ASSERT_TRUE(tap_key("Left", {"Control_L"}));
  ASSERT_TRUE(tap_key("Left", {"Control_L"}));
  ASSERT_TRUE(tap_key("Right", {"Control_L", "Shift_L"}));
  ASSERT_TRUE(type_text("Dorr"));
  ASSERT_TRUE(holds_within(
      [&] {
        const auto next = field->read_line(100ms);
        return next && next->starts_with("TEXT ") &&
               from_hex(next->substr(5)) == "Close the Dorr please. ";
      },
      20s));

  // What the user sees: the field with the corrected dictation.
  if (has_program("import")) {
    EXPECT_TRUE(keep_screenshot(std::filesystem::path(BRISEL_BINARY_DIR) / "test-artifacts" /
                                "auto-learn" / "corrected-field.png"));
  }
  const auto learned = [&] {
    const auto dictionary = state::read_settings(dictation.app_state()).dictionary;
    return std::ranges::find(dictionary, "Dorr") != dictionary.end();
  };
  ASSERT_TRUE(holds_within(learned, 30s)) << "the correction was not learned";
  EXPECT_NE(file_text(dictation.app_state().settings_path).find("\"Dorr\""), std::string::npos);
  // The toast comes just after the save.
  std::optional<feedback::Toast> toast;
  ASSERT_TRUE(holds_within([&] { return (toast = bar.toast()).has_value(); }, 10s));
  EXPECT_EQ(toast->kind, feedback::ToastKind::learned);
  EXPECT_EQ(toast->text, "Added \u201CDorr\u201D to your dictionary");
  EXPECT_EQ(toast->action, std::optional<std::string>("Undo"));
  EXPECT_EQ(toast->payload, std::vector<std::string>{"Dorr"});

  // A retry of the stored recording, now heard as "Hello world", rewrites the entry and leaves
  // the new text on the clipboard.
  const auto stored = [&] {
    return dictation.app_state().history.with(
        [](state::HistoryStore& store) { return store.entries; });
  };
  ASSERT_TRUE(holds_within([&] { return !stored().empty() && stored().front().hasAudio; }, 10s));
  const std::string id = stored().front().id;
  service.choose_speech(instant_speech());
  const auto answer = run_task(dictation.retry_history_entry(id));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const auto entries = stored();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries.front().id, id);
  EXPECT_NE(entries.front().text.find("Hello world"), std::string::npos) << entries.front().text;
  EXPECT_NE(answer->find("Hello world"), std::string::npos);
  platform::linux_x11::X11Clipboard clipboard;
  const auto copied = clipboard.read_text(platform::Selection::clipboard);
  ASSERT_TRUE(copied.has_value()) << copied.error();
  EXPECT_EQ(*copied, std::optional<std::string>(entries.front().text));
}

}  // namespace
}  // namespace brisel::test
