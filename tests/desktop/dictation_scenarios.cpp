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
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support_code/desktop_input.hpp"
#include "support_code/process_figures.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

class DictationScenarios : public ProgramDesktopTest {
 protected:
  // Translations go into German, so that a translated text differs from what was said.
  static void SetUpTestSuite() { start_desktop(R"({"translateTo": "de"})"); }

  // Kills the program's web processes, as a crash or the kernel would; false when it has none.
  static bool end_web_processes() {
    const auto web = processes_named(process_tree(desktop().program->pid()), "WebKitWebProces");
    for (const pid_t pid : web) ::kill(pid, SIGKILL);
    return !web.empty();
  }
};

constexpr auto patience = desktop_patience;

std::filesystem::path desktop_folder() { return DictationScenarios::folder(); }

// The entry of a dictation with this text in the program's history, and its recording.
std::optional<state::HistoryEntry> history_entry(const std::string& text) {
  return brisel::test::history_entry(desktop_folder(), text);
}

// Every entry of the program's history with this text.
std::vector<state::HistoryEntry> history_entries(const std::string& text) {
  std::vector<state::HistoryEntry> found;
  for (auto& entry : brisel::test::history_entries(desktop_folder())) {
    if (entry.text == text) found.push_back(std::move(entry));
  }
  return found;
}

// The bodies of the Command Mode requests the service received since its log was cleared.
std::vector<support::Json> command_requests(const DevService& service) {
  std::vector<support::Json> bodies;
  for (const auto& request : service.requests()) {
    if (request.value("route", std::string()) == "command") {
      bodies.push_back(support::Json::parse(request["body"].get<std::string>()));
    }
  }
  return bodies;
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
  keyboard().double_tap(XK_Control_R);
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

// The pages' web process can end under the program (a crash, or the kernel ending it for memory
// on a loaded machine): the program loads its pages again in a new one, and the overlay shows
// the next dictation.
TEST_F(DictationScenarios, PagesLoadAgainWhenTheirWebProcessEnds) {
  const auto mark = log_mark();
  ASSERT_TRUE(end_web_processes()) << "the program has no web process";
  EXPECT_TRUE(desktop_->log->wait_for(
      [](const std::string& line) { return line.ends_with("test report overlay: listening"); },
      mark, patience))
      << "the overlay's page did not load again";
  open_field();
  hold_and_say("close the door please");
  EXPECT_EQ(field_text(), "Close the door please. ");
  expect_idle_and_quiet(mark);
}

// A page whose web process ends each time it loads (as it renders, or soon after) is loaded
// again three times in a row, then left as it is with a line in the log, rather than starting
// web processes for ever. It runs on a program of its own, started again for the tests after it,
// since an end of the web process in a test before it would count.
TEST_F(DictationScenarios, APageWhoseWebProcessEndsAfterEachLoadIsLoadedThreeTimesInARow) {
  ASSERT_NO_FATAL_FAILURE(start_program_again());
  const auto from = log_mark();
  auto mark = from;
  for (int load = 0; load < 3; ++load) {
    ASSERT_TRUE(end_web_processes()) << "the program has no web process";
    const auto loaded = desktop_->log->wait_for(
        [](const std::string& line) { return line.ends_with("test report overlay: listening"); },
        mark, patience);
    ASSERT_TRUE(loaded) << "the overlay's page did not load again, time " << load + 1;
    mark = *loaded + 1;
  }
  ASSERT_TRUE(end_web_processes()) << "the program has no web process";
  EXPECT_TRUE(desktop_->log->wait_for(
      [](const std::string& line) {
        return line.ends_with(
            "page overlay: its web process ended again soon after it loaded; "
            "left as it is");
      },
      mark, patience))
      << "the overlay's page was loaded a fourth time in a row";
  const auto lines = desktop_->log->lines_from(from);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.ends_with(
                                "page overlay: its web process ended; loading it again");
                          }),
            3);
  ASSERT_NO_FATAL_FAILURE(start_program_again());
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

// Shift makes a translation into the chosen language (German here). Held before the hold key,
// the speech service translates the stream and no further request is made; pressed once the
// stream runs, the text pipeline asks the service to translate what was said. Shift is still
// held when the text is pasted, and the paste must not be changed by it.
TEST_F(DictationScenarios, ShiftTranslatesWhatWasSaid) {
  const std::string said = "close the door please";
  const std::string translated = "[de] close the door please";
  const auto pcm = speech(said);
  ASSERT_FALSE(pcm.empty());
  const struct {
    const char* name;
    bool shift_first;
    std::size_t translate_requests;
  } cases[] = {{"shift-first", true, 0}, {"shift-while-listening", false, 1}};
  std::size_t done = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_field();
    desktop_->service.control({{"action", "clearRequests"}});
    const auto mark = log_mark();
    if (c.shift_first) keyboard().press(XK_Shift_L);
    keyboard().press(XK_Control_R);
    ASSERT_TRUE(wait_for_phase("listening", mark));
    ASSERT_TRUE(eventually([] { return recordings(desktop_->pulse) > 0; }));
    ASSERT_TRUE(speak_into(desktop_->pulse.pipe_path("mic"), pcm));
    if (!c.shift_first) {
      // The overlay shows the translation's badge from now on.
      const auto before_shift = log_mark();
      keyboard().press(XK_Shift_L);
      ASSERT_TRUE(wait_for_phase("listening", before_shift));
    }
    screenshot(std::string("translate-") + c.name + "-listening");
    keyboard().release(XK_Control_R);
    EXPECT_EQ(field_text_becomes(translated + " "), translated + " ");
    keyboard().release(XK_Shift_L);
    expect_idle_and_quiet(mark);

    const auto requests = command_requests(desktop_->service);
    ASSERT_EQ(requests.size(), c.translate_requests);
    for (const auto& request : requests) {
      EXPECT_TRUE(request["instruction"].get<std::string>().starts_with(
          "Translate the selected text into "));
      EXPECT_NE(request["instruction"].get<std::string>().find("(language code \"de\")"),
                std::string::npos);
      EXPECT_EQ(request["selection"], said);
    }
    // The history keeps the translation, what was said and the task; the entry is saved before
    // the paste and marked as inserted after it.
    ++done;
    std::vector<state::HistoryEntry> entries;
    ASSERT_TRUE(eventually([&] {
      entries = history_entries(translated);
      return entries.size() == done &&
             std::ranges::all_of(entries, [](const auto& entry) { return entry.inserted; });
    }));
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.mode, state::DictationTask::translate);
      EXPECT_EQ(entry.rawText, said);
      EXPECT_TRUE(entry.inserted);
      EXPECT_FALSE(entry.polished);
    }
  }
}

// Command Mode: with text selected, the user holds Alt and the hold key and says what to do;
// the service's answer replaces the selection, exactly as it came. The development service
// answers an instruction it has no rule for with the instruction cleaned up and the selection
// in parentheses; its recogniser hears this sentence of the suite's words reliably.
TEST_F(DictationScenarios, CommandModeReplacesTheSelection) {
  open_field({"--text", "close the door please", "--select", "6", "14"});
  desktop_->service.control({{"action", "clearRequests"}});
  const std::string instruction = "close the door please";
  const std::string answer = "Close the door please. (the door)";
  const auto pcm = speech(instruction);
  ASSERT_FALSE(pcm.empty());
  const auto mark = log_mark();
  keyboard().press(XK_Alt_L);
  keyboard().press(XK_Control_R);
  ASSERT_TRUE(wait_for_phase("listening", mark));
  ASSERT_TRUE(eventually([] { return recordings(desktop_->pulse) > 0; }));
  screenshot("command-listening");
  ASSERT_TRUE(speak_into(desktop_->pulse.pipe_path("mic"), pcm));
  keyboard().release(XK_Control_R);
  keyboard().release(XK_Alt_L);
  EXPECT_EQ(field_text_becomes("close " + answer + " please"), "close " + answer + " please");
  expect_idle_and_quiet(mark);
  screenshot("command-done");

  const auto requests = command_requests(desktop_->service);
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0]["instruction"], instruction);
  EXPECT_EQ(requests[0]["selection"], "the door");
  std::vector<state::HistoryEntry> entries;
  // Saved before the paste, marked as inserted after it.
  ASSERT_TRUE(eventually([&] {
    entries = history_entries(answer);
    return !entries.empty() && entries[0].inserted;
  }));
  EXPECT_EQ(entries[0].mode, state::DictationTask::command);
  EXPECT_EQ(entries[0].rawText, instruction);
  EXPECT_TRUE(entries[0].inserted);
}

// A click on the floating bar starts a hands-free dictation for the application the user was
// in. While the overlay shows, the bar is hidden, so the dictation is ended as every
// hands-free one is, by a press of the hold key; then the bar comes back.
TEST_F(DictationScenarios, ABarClickDictatesHandsFreeIntoTheFieldThatHadTheFocus) {
  open_field();
  const auto pcm = speech("close the door please");
  ASSERT_FALSE(pcm.empty());
  std::optional<ScreenBox> bar;
  ASSERT_TRUE(eventually([&] { return (bar = shown_window_box(bar_title)).has_value(); }))
      << "the floating bar is not shown";
  // The pointer comes onto the bar, which grows and remembers the field's window.
  ASSERT_TRUE(point_at(bar->x + bar->width / 2, bar->y + bar->height / 2));
  std::optional<ScreenBox> grown;
  ASSERT_TRUE(eventually([&] {
    grown = shown_window_box(bar_title);
    return grown && grown->height > bar->height;
  })) << "the bar did not open under the pointer";
  screenshot("bar-hover");

  const auto mark = log_mark();
  // The pill sits at the bottom of the bar, 28 px high and 3 px above its edge.
  ASSERT_TRUE(point_at(grown->x + grown->width / 2, grown->y + grown->height - 17, true));
  ASSERT_TRUE(wait_for_phase("listening", mark)) << "the click did not start a dictation";
  ASSERT_TRUE(eventually([] { return recordings(desktop_->pulse) > 0; }));
  EXPECT_TRUE(eventually([] { return !shown_window_box(bar_title).has_value(); }))
      << "the bar stayed on screen beside the overlay";
  screenshot("bar-listening");
  ASSERT_TRUE(speak_into(desktop_->pulse.pipe_path("mic"), pcm));
  EXPECT_EQ(recordings(desktop_->pulse), 1) << "the hands-free dictation ended early";
  keyboard().tap(XK_Control_R);
  EXPECT_EQ(field_text(), "Close the door please. ");
  expect_idle_and_quiet(mark);
  ASSERT_TRUE(point_at(0, 0));
  // Back where it rested before the pointer came: hidden while the overlay showed, it was
  // placed again in its resting size, and must show there, not where it stood grown.
  std::optional<ScreenBox> back;
  EXPECT_TRUE(eventually([&] {
    back = shown_window_box(bar_title);
    return back && back->x == bar->x && back->y == bar->y && back->height == bar->height;
  })) << "the bar did not come back to its place after the dictation: "
      << (back ? std::to_string(back->x) + "," + std::to_string(back->y) : "not shown");
  screenshot("bar-idle");
}

// The bar as a script (or a window manager) moves the pointer: in jumps, which make no raw
// motion. An earlier hover began while the scratchpad had the focus; now the field has it, and the
// pointer jumps onto the pill and clicks at once, before the bar's tracking may have seen it
// arrive. The dictation goes to the field as the application in front, the scratchpad stays
// closed, and the bar opens and closes as the pointer jumps onto it and away.
TEST_F(DictationScenarios, ABarClickAfterTheFocusMovedDictatesWhereTheFocusIs) {
  const std::string scratchpad = locale_text("en", "scratchpad.title");
  ASSERT_NO_FATAL_FAILURE(click_tray("en", "tray.scratchpad"));
  ASSERT_TRUE(eventually([&] { return window_mapped(scratchpad) == 1; }));
  ASSERT_TRUE(activate_window_titled(scratchpad));
  std::optional<ScreenBox> bar;
  ASSERT_TRUE(eventually([&] { return (bar = shown_window_box(bar_title)).has_value(); }));
  const auto grown_under = [&](int x, int y, bool grown) {
    return eventually([&] {
      const auto now = shown_window_box(bar_title);
      return now && (now->height > bar->height) == grown &&
             (!grown || (x >= now->x && x < now->x + now->width && y >= now->y));
    });
  };
  const int pill_x = bar->x + bar->width / 2;
  const int pill_y = bar->y + bar->height - 14;  // the resting pill, 9 to 19 px above the edge
  ASSERT_TRUE(jump_pointer_to(pill_x, pill_y));
  EXPECT_TRUE(grown_under(pill_x, pill_y, true)) << "the bar stayed closed under the pointer";
  ASSERT_TRUE(jump_pointer_to(0, 0));
  EXPECT_TRUE(grown_under(0, 0, false)) << "the bar stayed open after the pointer left it";
  (void)run_desktop_probe({"close", scratchpad});
  ASSERT_TRUE(eventually([&] { return window_mapped(scratchpad) == 0; }));

  open_field();
  const auto pcm = speech("open the window please");
  ASSERT_FALSE(pcm.empty());
  const auto mark = log_mark();
  ASSERT_TRUE(jump_pointer_to(pill_x, pill_y, true));
  ASSERT_TRUE(wait_for_phase("listening", mark)) << "the click did not start a dictation";
  ASSERT_TRUE(eventually([] { return recordings(desktop_->pulse) > 0; }));
  screenshot("bar-jump-listening");
  ASSERT_TRUE(speak_into(desktop_->pulse.pipe_path("mic"), pcm));
  keyboard().tap(XK_Control_R);
  EXPECT_EQ(field_text(), "Open the window please. ");
  expect_idle_and_quiet(mark);
  EXPECT_EQ(window_mapped(scratchpad), 0) << "the click on the bar opened the scratchpad";
  std::optional<state::HistoryEntry> entry;
  ASSERT_TRUE(
      eventually([&] { return (entry = history_entry("Open the window please.")).has_value(); }));
  EXPECT_TRUE(entry->app.has_value()) << "the dictation did not name the field's application";

  // Back under the resting pointer the bar opens again; it closes once the pointer jumps away.
  EXPECT_TRUE(grown_under(pill_x, pill_y, true));
  ASSERT_TRUE(jump_pointer_to(0, 0));
  EXPECT_TRUE(grown_under(0, 0, false)) << "the bar stayed open after the pointer left it";
  screenshot("bar-jump-idle");
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
