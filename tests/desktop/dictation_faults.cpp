// Faults across a dictation on the real program, as a user meets them: the microphone unplugged
// while recording, the receiving window closed before the paste, a clipboard owner that never
// answers, a copy of files, a terminal's selection and a large copied screenshot or photo that
// must survive the paste, a copy made while the paste reads the clipboard or while the copied
// image is made, the last dictation pasted again while the paste waits to put the clipboard back,
// the key let go while the sound server is too slow to start the microphone, and the service
// gone mid-stream. In each the program must not hang, must not leave the output muted (it
// is muted while recording here) or the microphone open, must type into no other window, and must
// come back to idle, ready for the next dictation.
//
// The desktop and the program are the dictation scenarios' (support_code/program_desktop); the
// first argument is the folder for screenshots.
#include "support_code/program_desktop.hpp"
// After GoogleTest (through the harness): Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/stuck_clipboard.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

// The microphone chosen by name, so that its loss is noticed, and the output muted while
// recording, so that a fault that leaves it muted shows.
constexpr const char* fault_settings = R"({"inputDevice": "Test Microphone", "muteAudio": true})";

const std::vector<std::string> spoken_words{"open", "close", "the", "window", "door", "please"};

class DictationFaults : public ProgramDesktopTest {
 protected:
  static void SetUpTestSuite() {
    start_desktop(fault_settings);
    desktop_started_ = true;
  }

  static inline bool desktop_started_ = false;  // NOLINT: one desktop per process

  // Holds the key until the microphone records (and the output is muted), then speaks.
  void hold_and_speak(const std::string& text) {
    const auto pcm = speech(text);
    ASSERT_FALSE(pcm.empty());
    ASSERT_NO_FATAL_FAILURE(hold_until_muted());
    ASSERT_TRUE(speak_into(desktop().pulse.pipe_path("mic"), pcm));
  }

  // No text reaches `window` within `quiet`.
  static void expect_nothing_typed(ChildProcess& window, std::chrono::milliseconds quiet) {
    const auto deadline = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto line = window.read_line(100ms);
      EXPECT_FALSE(line && line->starts_with("TEXT ")) << "typed into another window: " << *line;
    }
  }
};

// Another program (the selection peer) that takes `selection` with these targets and holds it
// while `owner` lives; what it offered, one description (target, type, format, size, hash) each,
// sorted.
std::vector<std::string> own_selection(std::optional<ChildProcess>& owner, const char* selection,
                                       const std::vector<std::string>& targets,
                                       const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{BRISEL_SELECTION_PEER_APP, "own", selection};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), targets.begin(), targets.end());
  owner.emplace(argv);
  std::vector<std::string> offered;
  while (auto line = owner->read_line(desktop_patience)) {
    if (line->starts_with("OFFER ")) offered.push_back(line->substr(6));
    if (*line == "OWNED") break;
  }
  std::ranges::sort(offered);
  return offered;
}

// What another program finds on `selection`, described as the owner's offers are, sorted.
std::vector<std::string> read_selection(const char* selection) {
  ChildProcess reader({BRISEL_SELECTION_PEER_APP, "read", selection});
  std::vector<std::string> found;
  while (auto line = reader.read_line(desktop_patience)) {
    if (*line == "END" || *line == "EMPTY") break;
    found.push_back(line->starts_with("DATA ") ? line->substr(5) : *line);
  }
  std::ranges::sort(found);
  return found;
}

// True when no key of the keyboard is down.
bool no_key_down() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  std::array<char, 32> keys{};
  XQueryKeymap(display, keys.data());
  XCloseDisplay(display);
  return std::ranges::all_of(keys, [](char bits) { return bits == 0; });
}

// The image another program finds on `selection` (its size and a hash of its pixels), or "NO
// IMAGE".
std::string read_image(const char* selection) {
  ChildProcess reader({BRISEL_SELECTION_PEER_APP, "read-image", selection});
  return reader.read_line(desktop_patience).value_or("no answer");
}

// A process paused as an overloaded machine pauses it, and let go again however the test ends.
class PausedProcess {
 public:
  explicit PausedProcess(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~PausedProcess() { resume(); }
  PausedProcess(const PausedProcess&) = delete;
  PausedProcess& operator=(const PausedProcess&) = delete;

  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

TEST_F(DictationFaults, UnpluggedMicrophoneEndsTheRecordingAndTypesWhatWasHeard) {
  open_field();
  const auto mark = log_mark();
  hold_and_speak("close the door please");
  ASSERT_TRUE(desktop().pulse.unload_module(*desktop().microphone));
  // The recording ends by itself while the key is still held.
  const auto processing = wait_for_phase("processing", mark);
  EXPECT_TRUE(processing) << "the lost microphone did not end the recording";
  screenshot("unplugged-processing");
  EXPECT_TRUE(logged("audio stream error: The requested device is no longer available", mark));
  keyboard().release(XK_Control_R);
  EXPECT_EQ(field_text(), "Close the door please. ");
  expect_idle_and_quiet(mark);

  // Plugged in again, it records the next dictation.
  desktop().microphone = desktop().pulse.add_pipe_source("mic", "Test Microphone", 16'000, 1);
  ASSERT_TRUE(desktop().microphone.has_value());
  open_field();
  const auto next = log_mark();
  hold_and_say("close the door please");
  EXPECT_EQ(field_text(), "Close the door please. ");
  expect_idle_and_quiet(next);
}

TEST_F(DictationFaults, ReceivingWindowClosedBeforeThePasteTypesIntoNoOtherWindow) {
  ChildProcess bystander({BRISEL_TEXT_FIELD_APP});
  ASSERT_TRUE(bystander.read_line(desktop_patience)) << "the other window did not start";
  open_field();
  // Answers come late enough for the window to close before the paste.
  desktop().service.choose_speech({{"words", spoken_words}, {"delayMs", 1500}});
  const auto mark = log_mark();
  const auto before = history_entries(folder()).size();
  hold_and_say("close the door please");
  ASSERT_TRUE(wait_for_phase("processing", mark));
  field_.reset();
  expect_idle_and_quiet(mark);
  expect_nothing_typed(bystander, 3s);
  // The text is not lost: it is in the history.
  ASSERT_TRUE(eventually([&] { return history_entries(folder()).size() > before; }))
      << "the dictation is not in the history";
  EXPECT_EQ(history_entries(folder()).front().text, "Close the door please.");
}

TEST_F(DictationFaults, EscapeWhileTheTextIsOnItsWayTypesNothing) {
  open_field();
  // Answers come late enough for Escape to land while the program waits for them.
  desktop().service.choose_speech({{"words", spoken_words}, {"delayMs", 1500}});
  const auto mark = log_mark();
  const auto before = history_entries(folder()).size();
  hold_and_say("close the door please");
  const auto processing = wait_for_phase("processing", mark);
  ASSERT_TRUE(processing);
  keyboard().tap(XK_Escape);
  expect_idle_and_quiet(*processing);
  // Long enough for the late answer and the rest of the dictation to have come through.
  EXPECT_EQ(field_text(5s), std::nullopt) << "a cancelled dictation was typed";
  EXPECT_EQ(history_entries(folder()).size(), before);
}

TEST_F(DictationFaults, ClipboardOwnerThatNeverAnswersDoesNotStopThePaste) {
  open_field();
  StuckClipboardOwner stuck;
  ASSERT_TRUE(stuck.owns());
  const auto mark = log_mark();
  hold_and_say("close the door please");
  EXPECT_EQ(field_text(), "Close the door please. ") << "no paste while the owner was silent";
  expect_idle_and_quiet(mark);
  EXPECT_FALSE(stuck.owns()) << "the program did not take the clipboard for its paste";
  // Once: a paste that asked again would have waited for each answer in turn.
  EXPECT_EQ(stuck.requests(), std::vector<std::string>{"TARGETS"});
}

// The user copied files in a file manager and selected text in a terminal, then dictates into
// that terminal, whose paste goes through PRIMARY as well: afterwards both are offered again in
// every form they were, with the same bytes.
TEST_F(DictationFaults, CopiedFilesAndATerminalSelectionSurviveADictation) {
  std::optional<ChildProcess> file_manager;
  std::optional<ChildProcess> terminal_selection;
  const auto files = own_selection(
      file_manager, "CLIPBOARD",
      {"x-special/gnome-copied-files=copy\nfile:///home/user/report.odt",
       "text/uri-list=file:///home/user/report.odt\r\n", "UTF8_STRING=/home/user/report.odt"});
  const auto selected =
      own_selection(terminal_selection, "PRIMARY", {"UTF8_STRING=make check", "STRING=make check"});
  ASSERT_EQ(files.size(), 3U);
  ASSERT_EQ(selected.size(), 2U);
  open_field({"--class", "XTerm"});
  const auto mark = log_mark();
  hold_and_say("close the door please");
  EXPECT_EQ(field_text(), "Close the door please. ");
  expect_idle_and_quiet(mark);
  EXPECT_TRUE(eventually([&] { return read_selection("CLIPBOARD") == files; }))
      << "the copied files did not come back as files";
  EXPECT_EQ(read_selection("PRIMARY"), selected);
}

// A GTK image viewer's copy of a 4000x3000 picture, drawn like a screenshot or a photo; its
// description of the pixels, or nothing when it did not start.
std::optional<std::string> own_image(std::optional<ChildProcess>& viewer, bool photo) {
  std::vector<std::string> argv{BRISEL_SELECTION_PEER_APP, "own-image", "CLIPBOARD", "4000",
                                "3000"};
  if (photo) argv.emplace_back("photo");
  viewer.emplace(argv);
  const auto image = viewer->read_line(60'000ms);
  if (!image || !image->starts_with("IMAGE ") || viewer->read_line(60'000ms) != "OWNED") {
    return std::nullopt;
  }
  return image;
}

// The user copied a large screenshot or photo in an image viewer (GTK offers it in every format
// gdk-pixbuf can write, and encodes it anew for each request: a photo takes it about 1.4 s),
// then dictates: the text is typed, and afterwards the same image is on the clipboard again, as
// PNG.
TEST_F(DictationFaults, ACopiedImageSurvivesADictation) {
  for (const bool photo : {false, true}) {
    SCOPED_TRACE(photo ? "photo" : "screenshot");
    std::optional<ChildProcess> viewer;
    const auto image = own_image(viewer, photo);
    ASSERT_TRUE(image) << "the image viewer did not start";
    open_field();
    const auto mark = log_mark();
    hold_and_say("close the door please");
    EXPECT_EQ(field_text(), "Close the door please. ");
    expect_idle_and_quiet(mark);
    EXPECT_TRUE(eventually([&] { return read_image("CLIPBOARD") == *image; }))
        << "the copied image did not come back: " << read_image("CLIPBOARD");
    const auto offered = read_selection("CLIPBOARD");
    ASSERT_EQ(offered.size(), 1U);
    EXPECT_TRUE(offered.front().starts_with("image/png image/png 8 ")) << offered.front();
  }
}

// The user copies something new while the paste reads what they copied before (another program
// takes the clipboard as the first is asked for its text), or while the viewer of a copied photo
// makes it (the paste asks for it, and puts its text on the clipboard meanwhile): either way the
// newest copy is what the clipboard holds after the dictation.
TEST_F(DictationFaults, ACopyMadeDuringThePasteIsWhatTheClipboardHoldsAfter) {
  {
    SCOPED_TRACE("while the copy before is read");
    std::optional<ChildProcess> owner;
    own_selection(owner, "CLIPBOARD",
                  {"text/html=<b>copied before</b>", "UTF8_STRING=copied before"},
                  {"--copy-when-asked", "UTF8_STRING", "UTF8_STRING=copied during the paste"});
    open_field();
    const auto mark = log_mark();
    hold_and_say("close the door please");
    EXPECT_EQ(field_text(), "Close the door please. ");
    expect_idle_and_quiet(mark);
    std::optional<std::string> copied;
    while (auto line = owner->read_line(1000ms)) {
      if (line->starts_with("COPIED ")) copied = line->substr(7);
    }
    ASSERT_TRUE(copied) << "the user copied nothing during the paste";
    EXPECT_TRUE(eventually([&] {
      return read_selection("CLIPBOARD") == std::vector<std::string>{*copied};
    })) << "the newer copy is not on the clipboard";
  }
  {
    SCOPED_TRACE("while the copied photo is made");
    std::optional<ChildProcess> viewer;
    ASSERT_TRUE(own_image(viewer, true)) << "the image viewer did not start";
    open_field();
    const auto mark = log_mark();
    hold_and_say("close the door please");
    std::optional<std::string> asked;
    while (!asked) {
      asked = viewer->read_line(desktop_patience);
      if (!asked) break;
      if (*asked != "ASKED image/png") asked.reset();
    }
    ASSERT_TRUE(asked) << "the paste did not ask for the photo";
    std::optional<ChildProcess> user_app;
    const auto copied =
        own_selection(user_app, "CLIPBOARD", {"UTF8_STRING=copied while the photo was made"});
    // The paste chord may come after the copy: then it pastes the copy.
    EXPECT_TRUE(field_text());
    expect_idle_and_quiet(mark);
    EXPECT_TRUE(eventually([&] { return read_selection("CLIPBOARD") == copied; }))
        << "the newer copy is not on the clipboard";
  }
}

// The last dictation pasted again from its shortcut (Super+Ctrl+V) right after a dictation's
// text arrives, while that paste waits to put the user's copy back: the two pastes take turns,
// so the second never keeps the first one's text as what the user had, and the user's copy is on
// the clipboard after both.
TEST_F(DictationFaults, PasteLastDuringADictationsPasteGivesBackTheUsersCopy) {
  const std::string said = "Close the door please.";
  open_field();
  const auto first = log_mark();
  hold_and_say("close the door please");
  ASSERT_EQ(field_text(), said + " ");
  expect_idle_and_quiet(first);
  std::optional<ChildProcess> user_app;
  const auto copied = own_selection(user_app, "CLIPBOARD", {"UTF8_STRING=the user's copy"});
  const auto mark = log_mark();
  hold_and_say("close the door please");
  ASSERT_EQ(field_text(), said + " " + said + " ");
  // The paste chord's keys come up a moment after it pasted; a shortcut pressed meanwhile
  // would lose its Ctrl to their release.
  ASSERT_TRUE(eventually(no_key_down)) << "a key stayed down after the paste";
  keyboard().press(XK_Super_L);
  keyboard().press(XK_Control_L);
  keyboard().tap(XK_v);
  keyboard().release(XK_Control_L);
  keyboard().release(XK_Super_L);
  EXPECT_EQ(field_text(), said + " " + said + " " + said);
  expect_idle_and_quiet(mark);
  EXPECT_TRUE(eventually([&] { return read_selection("CLIPBOARD") == copied; }))
      << "the clipboard holds " << testing::PrintToString(read_selection("CLIPBOARD"));
}

// The key let go while the sound server cannot start the microphone yet. A release before the
// hold threshold is a tap: nothing shown. A release after it is a dictation of silence, which
// ends with the "heard nothing" error. Either way it ends at idle with the microphone closed.
TEST_F(DictationFaults, KeyReleasedBeforeTheMicrophoneStartedReturnsToIdle) {
  const struct {
    const char* name;
    std::chrono::milliseconds held;
    bool shown;
  } cases[] = {{"tap", 40ms, false}, {"hold", 400ms, true}};
  open_field();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mark = log_mark();
    {
      PausedProcess sound_server(desktop().pulse.pid());
      keyboard().press(XK_Control_R);
      std::this_thread::sleep_for(c.held);
      keyboard().release(XK_Control_R);
      std::this_thread::sleep_for(1s);
    }
    if (c.shown) {
      EXPECT_TRUE(wait_for_phase("listening", mark));
      const auto error = wait_for_phase("error Didn", mark);
      EXPECT_TRUE(error) << "the silent dictation did not end with its error";
      expect_idle_and_quiet(error.value_or(mark));
    } else {
      EXPECT_TRUE(eventually([] { return recordings(desktop().pulse) == 0; }));
      // Long enough for a stray threshold or start to have shown something.
      std::this_thread::sleep_for(1s);
      EXPECT_FALSE(desktop().log->wait_for(
          [](const std::string& line) { return line.find("overlay-state") != std::string::npos; },
          mark, 0ms))
          << "a tap showed the overlay";
      EXPECT_EQ(keyboard().mapped(overlay_title), 0);
      EXPECT_FALSE(output_muted(desktop().pulse));
    }
    EXPECT_EQ(field_text(1s), std::nullopt);
    // The tap must not count as the first of a double tap for the next case.
    std::this_thread::sleep_for(600ms);
  }
  // And the next dictation works.
  const auto next = log_mark();
  hold_and_say("close the door please");
  EXPECT_EQ(field_text(), "Close the door please. ");
  expect_idle_and_quiet(next);
}

// The service gone mid-stream takes the program's sign-in with it (a new service knows none of
// the old one's tokens), so this runs on a desktop of its own, in a process of its own: the
// keyring's session bus can be set up once per process. Run alone (its own ctest entry).
class DictationServiceLoss : public DictationFaults {
 protected:
  static void SetUpTestSuite() {
    if (!desktop_started_) start_desktop(fault_settings);
  }
};

// The killed service's socket either closes before the program's next audio frame (the stream
// ends as unconfirmed with what it heard, here nothing yet, so the dictation ends quietly) or
// the frame fails first (a connection error, shown, with the recording kept in the history).
// Both are right; in both the program comes back to idle with nothing typed.
TEST_F(DictationServiceLoss, ServiceKilledMidStreamEndsTheDictation) {
  open_field();
  const auto mark = log_mark();
  const auto before = history_entries(folder()).size();
  hold_and_speak("close the door please");
  desktop().service.kill();
  const auto ended = desktop().log->wait_for(
      [](const std::string& line) {
        return is_overlay_state(line, "error") || is_overlay_state(line, "idle");
      },
      mark, desktop_patience);
  ASSERT_TRUE(ended) << "the dictation did not end";
  screenshot("service-killed");
  keyboard().release(XK_Control_R);
  expect_idle_and_quiet(*ended);
  EXPECT_EQ(field_text(2s), std::nullopt);

  const auto entries = history_entries(folder());
  if (is_overlay_state(desktop().log->lines_from(*ended).front(), "idle")) {
    EXPECT_TRUE(logged("Soniox did not confirm the end of the stream", mark));
    EXPECT_EQ(entries.size(), before) << "a dictation that heard nothing was kept";
    return;
  }
  EXPECT_TRUE(is_overlay_state(desktop().log->lines_from(*ended).front(),
                               "error Speech service connection error: "));
  EXPECT_TRUE(logged("Your recording is saved in History", *ended));
  // The recording is kept as a failed dictation, with its audio, to be retried from History.
  ASSERT_EQ(entries.size(), before + 1) << "the failed recording was not kept";
  EXPECT_TRUE(entries.front().failed);
  EXPECT_FALSE(entries.front().inserted);
  EXPECT_TRUE(entries.front().hasAudio);
}

// Quitting ends the program, so this too runs on a desktop of its own (its own ctest entry).
class QuitWhileRecording : public DictationFaults {
 protected:
  static void SetUpTestSuite() {
    if (!desktop_started_) start_desktop(fault_settings);
  }

  // Once the program has ended: what it wrote from `mark` on, read to its end, holds no
  // sanitizer report.
  static void expect_no_report_on_the_way_out(std::size_t mark) {
    EXPECT_TRUE(desktop().log->wait_for_end(desktop_patience)) << "the program's output went on";
    expect_no_sanitizer_report(*desktop().log, mark);
  }

  // Sends `signal`: the program ends by itself, with the signal's status, and no sanitizer
  // reports a fault on its way out.
  void expect_clean_end_on(int signal) {
    const auto mark = log_mark();
    desktop().program->signal(signal);
    const auto status = desktop().program->wait_for_exit(desktop_patience);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 128 + signal);
    expect_no_report_on_the_way_out(mark);
  }
};

// SIGTERM (a logout, `kill`) while the microphone records and the stream runs: the program ends
// with the signal's status, the sanitizers report nothing (the way out once freed the runtime
// before the dictation that still waited on it), the output is unmuted and the microphone shut.
TEST_F(QuitWhileRecording, SigtermMidRecordingEndsCleanly) {
  open_field();
  hold_and_speak("open the window");
  std::this_thread::sleep_for(300ms);  // the stream carries some of the speech
  const auto mark = log_mark();
  desktop().program->signal(SIGTERM);
  const auto status = desktop().program->wait_for_exit(desktop_patience);
  keyboard().release(XK_Control_R);
  EXPECT_EQ(status, 128 + SIGTERM) << "the program did not end cleanly";
  expect_no_report_on_the_way_out(mark);
  EXPECT_FALSE(output_muted(desktop().pulse));
  EXPECT_EQ(recordings(desktop().pulse), 0);
  EXPECT_EQ(field_text(1s), std::nullopt);
}

// More signals while the program ends (a second Ctrl+C, a logout's SIGTERM after the user's
// Ctrl+C): they keep coming until the program is gone, and it still ends by itself, with the
// status of the signal it acted on (two kinds that arrive together may be taken in either
// order), the output unmuted and the microphone shut.
TEST_F(QuitWhileRecording, MoreSignalsWhileEndingStillEndCleanly) {
  struct Case {
    const char* name;
    int first;
    int then;
  };
  const Case cases[] = {
      {"SIGINT, then more", SIGINT, SIGINT},
      {"SIGTERM, then more", SIGTERM, SIGTERM},
      {"SIGINT, then SIGTERM", SIGINT, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start_program_again());
    hold_and_speak("open the window");
    const auto mark = log_mark();
    ChildProcess& program = *desktop().program;
    program.signal(c.first);
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + desktop_patience;
    while (!status && std::chrono::steady_clock::now() < deadline) {
      program.signal(c.then);
      // A signal every millisecond or so, through the whole end.
      std::this_thread::sleep_for(1ms);
      status = program.wait_for_exit(0ms);
    }
    keyboard().release(XK_Control_R);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(program.killed_by(), std::nullopt) << "a signal cut the end short";
    EXPECT_TRUE(status == 128 + c.first || status == 128 + c.then) << *status;
    expect_no_report_on_the_way_out(mark);
    EXPECT_FALSE(output_muted(desktop().pulse));
    EXPECT_EQ(recordings(desktop().pulse), 0);
  }
}

// SIGTERM (a logout) right after a dictation's text arrives, while the paste waits to put the
// user's copy back: the program ends with the signal's status once the copy is back, and hands
// that, not the dictation, to the clipboard manager; no sanitizer reports a fault of the paste
// that went on after the controller had its answer.
TEST_F(QuitWhileRecording, QuitWhileThePastePutsTheClipboardBackKeepsTheUsersCopy) {
  ASSERT_NO_FATAL_FAILURE(start_program_again());
  ChildProcess manager({BRISEL_SELECTION_PEER_APP, "keep"});
  ASSERT_EQ(manager.read_line(desktop_patience), "MANAGING");
  std::optional<ChildProcess> user_app;
  ASSERT_EQ(own_selection(user_app, "CLIPBOARD", {"UTF8_STRING=the user's copy"}).size(), 1U);
  open_field();
  hold_and_say("close the door please");
  ASSERT_EQ(field_text(), "Close the door please. ");
  ASSERT_NO_FATAL_FAILURE(expect_clean_end_on(SIGTERM));
  EXPECT_EQ(manager.read_line(desktop_patience), "KEPT the user's copy");
}

// A main-page script that transcribes the history entry `id` again, as its Retry button does.
std::string retry_script(const std::string& id) {
  return "(async () => {\n"
         "  const handler = window.webkit.messageHandlers.brisel;\n"
         "  const call = async (cmd, args) => JSON.parse(String(\n"
         "      await handler.postMessage(JSON.stringify({ cmd, args }))));\n"
         "  await call(\"retry_history_entry\", { id: \"" +
         id +
         "\" });\n"
         "})();\n";
}

// SIGTERM or SIGINT while a recording from the history is transcribed again: its audio is fed
// to the speech stream by a task of its own, which the end destroys with the stream still
// waiting for the next chunk. The program ends with the signal's status, no sanitizer report.
// (The end once waited forever for a lock it held itself.)
TEST_F(QuitWhileRecording, QuitWhileARecordingIsTranscribedAgainEndsCleanly) {
  ASSERT_NO_FATAL_FAILURE(start_program_again());
  open_field();
  hold_and_say("close the door please");
  ASSERT_TRUE(field_text());
  std::optional<state::HistoryEntry> recorded;
  ASSERT_TRUE(eventually([&] {
    const auto entries = history_entries(folder());
    if (!entries.empty() && entries.front().hasAudio) recorded = entries.front();
    return recorded.has_value();
  })) << "the dictation's recording was not kept";

  const TempDir scripts;
  const auto script = scripts.path() / "retry.js";
  std::ofstream(script) << retry_script(recorded->id);
  const auto environment = desktop().program_environment;
  desktop().program_environment.push_back("BRISEL_TEST_PAGE_SCRIPT=" + script.string());
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // Answers come late: the stream still waits for the recording's chunks when the end comes.
    desktop().service.choose_speech({{"words", spoken_words}, {"delayMs", 3000}});
    desktop().service.control({{"action", "clearRequests"}});
    ASSERT_NO_FATAL_FAILURE(start_program_again());
    // A second launch shows the main window, whose page runs the script as it loads.
    ChildProcess second_launch({BRISEL_PROGRAM}, desktop().program_environment);
    ASSERT_EQ(second_launch.wait_for_exit(desktop_patience), 0);
    ASSERT_TRUE(eventually([] { return desktop().service.requested("grant"); }))
        << "the recording was not transcribed again";
    ASSERT_NO_FATAL_FAILURE(expect_clean_end_on(signal));
  }
  desktop().program_environment = environment;
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
