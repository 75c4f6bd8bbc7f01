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
#include <gtest/gtest.h>

#include "support_code/desktop_input.hpp"
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "state/history_json.hpp"
#include "support/json.hpp"
#include "support_code/child_process.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/session_keyring.hpp"
#include "support_code/speech_streaming.hpp"
#include "support_code/xvfb_server.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded two-core machine runs the sanitizer build slowly.
constexpr auto patience = 30s;

std::filesystem::path artifact_folder;  // NOLINT: set once by main before any test runs

// --- A network of the test's own ---------------------------------------------------------------

bool write_file(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

// Unshares the user and network namespaces (keeping the same user and group ids) and brings the
// new loopback up. Runs before any thread exists. False when the system does not allow it.
bool enter_private_network() {
  const auto uid = ::getuid();
  const auto gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  if (!write_file("/proc/self/setgroups", "deny") ||
      !write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// --- Lines of a child's output, read on a thread of their own -------------------------------

class LineLog {
 public:
  explicit LineLog(ChildProcess& child) : child_(child), reader_([this] { read(); }) {}
  ~LineLog() {
    stop_ = true;
    reader_.join();
  }
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;

  // The index of the first line from `from` on that satisfies `wanted`, waiting up to `timeout`.
  std::optional<std::size_t> wait_for(const std::function<bool(const std::string&)>& wanted,
                                      std::size_t from, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> found;
    changed_.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (wanted(lines_[i])) {
          found = i;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  [[nodiscard]] std::size_t size() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  [[nodiscard]] std::string text() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
  }

 private:
  void read() {
    while (!stop_) {
      auto line = child_.read_line(100ms);
      if (!line) continue;
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(*line));
      changed_.notify_all();
    }
  }

  ChildProcess& child_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// --- Keys and windows ------------------------------------------------------------------------

class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {
    // Windows come and go while they are listed (the program's and the fields'): a request
    // about one that is gone fails, which is no fault of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Keyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  void press(KeySym key) { send(key, true); }
  void release(KeySym key) { send(key, false); }
  void tap(KeySym key) {
    press(key);
    std::this_thread::sleep_for(40ms);
    release(key);
  }

  // 1 when a top-level window with this title is shown, 0 when hidden, -1 when absent.
  static int mapped(const std::string& title) { return window_mapped(title); }

 private:
  void send(KeySym key, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down ? True : False, 0);
    XSync(display_, False);
  }

  Display* display_;
};

// --- The desktop and the program -------------------------------------------------------------

constexpr const char* overlay_title = "Parlwise Brisel Overlay";
constexpr const char* bar_title = "Parlwise Brisel Bar";

// Everything but the receiving window, started once for all scenarios: the program keeps its
// state between them, as it does for a user who dictates several times.
struct Desktop {
  Desktop() {
    ::setenv("DISPLAY", x_server.display().c_str(), 1);
    keyboard = std::make_unique<Keyboard>();
    pulse.use_in_this_process();
    microphone = pulse.add_pipe_source("mic", "Test Microphone", 16'000, 1);
    (void)pulse.pactl({"set-default-source", "mic"});
    const auto folder = session.data_home() / "com.parlwise.brisel";
    std::filesystem::create_directories(folder);
    // A stored sign-in in the old file form, which the program moves into the keyring.
    std::ofstream(folder / "secrets.json")
        << R"({"accessToken": ")" << service.issue_token() << R"(", "user": null})";
    // Translations go into German, so that a translated text differs from what was said.
    std::ofstream(folder / "settings.json") << R"({"translateTo": "de"})";
    // A tray host, as a desktop has one: the program's tray item registers with it.
    tray_watcher.emplace(std::vector<std::string>{BRISEL_DESKTOP_PROBE, "watch"});
    const std::string suppressions = BRISEL_DESKTOP_TEST_DIR;
    program.emplace(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>&1", BRISEL_PROGRAM},
        std::vector<std::string>{
            "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "LANGUAGE=en", "LANG=C.UTF-8",
            "LSAN_OPTIONS=suppressions=" + suppressions + "/lsan.supp:print_suppressions=0",
            "UBSAN_OPTIONS=suppressions=" + suppressions + "/ubsan.supp:print_stacktrace=1"});
    log = std::make_unique<LineLog>(*program);
  }
  ~Desktop() {
    log.reset();
    program.reset();
    keyboard.reset();
    tray_watcher.reset();
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  [[nodiscard]] std::filesystem::path data_folder() const {
    return session.data_home() / "com.parlwise.brisel";
  }

  XvfbServer x_server;
  PulseDaemon pulse;
  SessionKeyring session;
  DevService service{{"--port", "47801"}};
  std::optional<std::uint32_t> microphone;
  std::unique_ptr<Keyboard> keyboard;
  std::optional<ChildProcess> tray_watcher;
  std::optional<ChildProcess> program;
  std::unique_ptr<LineLog> log;
};

bool is_overlay_state(const std::string& line, const std::string& phase) {
  return line.find("test report overlay: overlay-state " + phase) != std::string::npos;
}

// Recording sources: the program's microphone is open while one exists.
int recordings(const PulseDaemon& pulse) {
  const auto listed = pulse.pactl({"list", "short", "source-outputs"});
  return static_cast<int>(std::count(listed.output.begin(), listed.output.end(), '\n'));
}

bool output_muted(const PulseDaemon& pulse) {
  return pulse.pactl({"get-sink-mute", "null"}).output.find("yes") != std::string::npos;
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = patience) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

void screenshot(const std::string& name) {
  std::filesystem::create_directories(artifact_folder);
  (void)run_quietly("import -window root '" + (artifact_folder / (name + ".png")).string() + "'");
}

std::filesystem::path desktop_folder();

class DictationScenarios : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!XvfbServer::available() || !PulseDaemon::binary_available() ||
        !SessionKeyring::available() || !has_program("espeak-ng") || !has_program("sox")) {
      return;
    }
    desktop_ = std::make_unique<Desktop>();
  }
  static void TearDownTestSuite() { desktop_.reset(); }

  void SetUp() override {
    if (!desktop_) GTEST_SKIP() << "Xvfb, pulseaudio, the keyring, espeak-ng and sox are needed";
    ASSERT_TRUE(desktop_->x_server.running());
    ASSERT_EQ(desktop_->pulse.error(), "");
    ASSERT_TRUE(desktop_->microphone.has_value());
    // Started once the overlay page listens for the states it shows.
    ASSERT_TRUE(desktop_->log->wait_for(
        [](const std::string& line) { return line.ends_with("test report overlay: listening"); }, 0,
        60s))
        << "the program did not start:\n"
        << desktop_->log->text();
    desktop_->service.control({{"action", "clearFaults"}});
    desktop_->service.choose_speech(
        {{"words", {"open", "close", "the", "window", "door", "please"}}});
  }

  void TearDown() override {
    if (!desktop_) return;
    // A scenario that stopped early must not leave a key held for the next one.
    for (const KeySym key : {XK_Control_R, XK_Alt_L, XK_Shift_L}) keyboard().release(key);
    if (HasFailure()) {
      // Nor a hands-free dictation running, nor the pointer resting on the bar.
      keyboard().tap(XK_Escape);
      (void)point_at(0, 0);
      std::cerr << "--- program log ---\n" << desktop_->log->text();
    }
  }

  static std::unique_ptr<Desktop> desktop_;  // NOLINT: one desktop for the suite
  std::optional<ChildProcess> field_;

 public:
  static std::filesystem::path folder() { return desktop_->data_folder(); }

 protected:
  static Keyboard& keyboard() { return *desktop_->keyboard; }

  // Starts the receiving window with the focus.
  void open_field(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{BRISEL_TEXT_FIELD_APP};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    field_.emplace(argv);
    const auto line = field_->read_line(10'000ms);
    ASSERT_TRUE(line && line->starts_with("READY ")) << "the text field did not start";
    ASSERT_TRUE(activate_window(std::stoul(line->substr(6))));
  }

  // The field's text once it changes, or none.
  std::optional<std::string> field_text(std::chrono::milliseconds timeout = patience) {
    while (auto next = field_->read_line(timeout)) {
      if (next->starts_with("TEXT ")) return from_hex(next->substr(5));
    }
    return std::nullopt;
  }

  // Waits until the field holds `expected` (a paste over a selection changes it twice); the
  // last text it held, or none when it did not change.
  std::optional<std::string> field_text_becomes(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::optional<std::string> last;
    while (!last || *last != expected) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      auto next = field_text(left);
      if (!next) break;
      last = std::move(next);
    }
    return last;
  }

  // Waits for the overlay's next report of `phase` after the line `from`; its line index.
  std::optional<std::size_t> wait_for_phase(const std::string& phase, std::size_t from) {
    return desktop_->log->wait_for(
        [&](const std::string& line) { return is_overlay_state(line, phase); }, from, patience);
  }

  std::size_t log_mark() { return desktop_->log->size(); }

  static std::vector<std::uint8_t> speech(const std::string& text) {
    auto pcm = spoken_pcm(text);
    return pcm ? *pcm : std::vector<std::uint8_t>{};
  }

  // Holds the hold key until the microphone records, then speaks, then releases it.
  void hold_and_say(const std::string& text, const std::string& screenshot_prefix = "") {
    const auto pcm = speech(text);
    ASSERT_FALSE(pcm.empty());
    const auto mark = log_mark();
    keyboard().press(XK_Control_R);
    ASSERT_TRUE(wait_for_phase("listening", mark)) << "no listening phase";
    ASSERT_TRUE(eventually([] { return recordings(desktop_->pulse) > 0; }))
        << "the microphone did not open";
    if (!screenshot_prefix.empty()) screenshot(screenshot_prefix + "-listening");
    ASSERT_TRUE(speak_into(desktop_->pulse.pipe_path("mic"), pcm));
    keyboard().release(XK_Control_R);
  }

  void expect_idle_and_quiet(std::size_t from) {
    EXPECT_TRUE(wait_for_phase("idle", from)) << "the overlay did not return to idle";
    EXPECT_TRUE(eventually([] { return keyboard().mapped(overlay_title) == 0; }))
        << "the overlay stayed on screen";
    EXPECT_TRUE(eventually([] { return recordings(desktop_->pulse) == 0; }))
        << "the microphone stayed open";
    EXPECT_FALSE(output_muted(desktop_->pulse)) << "the output stayed muted";
  }
};

std::unique_ptr<Desktop> DictationScenarios::desktop_;

std::filesystem::path desktop_folder() { return DictationScenarios::folder(); }

// The entry of a dictation with this text in the program's history, and its recording.
std::optional<state::HistoryEntry> history_entry(const std::string& text) {
  std::ifstream file(desktop_folder() / "history.json");
  std::stringstream content;
  content << file.rdbuf();
  const auto history = state::read_history_file(content.str());
  if (!history) return std::nullopt;
  for (const auto& entry : history->entries) {
    if (entry.text == text) return entry;
  }
  return std::nullopt;
}

// Every entry of the program's history with this text.
std::vector<state::HistoryEntry> history_entries(const std::string& text) {
  std::ifstream file(desktop_folder() / "history.json");
  std::stringstream content;
  content << file.rdbuf();
  const auto history = state::read_history_file(content.str());
  std::vector<state::HistoryEntry> found;
  if (!history) return found;
  for (const auto& entry : history->entries) {
    if (entry.text == text) found.push_back(entry);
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
    // The history keeps the translation, what was said and the task.
    ++done;
    std::vector<state::HistoryEntry> entries;
    ASSERT_TRUE(eventually([&] { return (entries = history_entries(translated)).size() == done; }));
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
  ASSERT_TRUE(eventually([&] { return !(entries = history_entries(answer)).empty(); }));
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
  EXPECT_TRUE(eventually([] { return shown_window_box(bar_title).has_value(); }))
      << "the bar did not come back after the dictation";
  screenshot("bar-idle");
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) {
  // Before GoogleTest or any helper starts a thread.
  const bool private_network = brisel::test::enter_private_network();
  ::testing::InitGoogleTest(&argc, argv);
  brisel::test::artifact_folder = argc > 1 ? argv[1] : "test-artifacts";
  if (!private_network) std::cerr << "note: no private network; the service port is shared\n";
  return RUN_ALL_TESTS();
}
