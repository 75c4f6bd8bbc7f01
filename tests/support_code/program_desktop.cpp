#include "support_code/program_desktop.hpp"

// After GoogleTest (through the header): Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "build_paths.hpp"
#include "state/history_json.hpp"
#include "support/json.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/private_network.hpp"
#include "support_code/sanitizer_report.hpp"
#include "support_code/speech_streaming.hpp"
#include "support_code/test_status.hpp"

namespace brisel::test {

using namespace std::chrono_literals;

int run_desktop_tests(int argc, char** argv) {
  // Before GoogleTest or any helper starts a thread.
  const bool private_network = enter_private_network();
  ::testing::InitGoogleTest(&argc, argv);
  artifact_folder = argc > 1 ? argv[1] : "test-artifacts";
  if (!private_network) std::cerr << "note: no private network; the service port is shared\n";
  // A desktop test that ran no case tested nothing: a filter that matches nothing, or a desktop
  // that could not start, fails the run.
  return run_status(RUN_ALL_TESTS(), WhenAllSkip::failed);
}

// --- Lines of a child's output -----------------------------------------------------------------

LineLog::LineLog(ChildProcess& child) : child_(child), reader_([this] { read(); }) {}

LineLog::~LineLog() {
  stop_ = true;
  reader_.join();
}

std::optional<std::size_t> LineLog::wait_for(const std::function<bool(const std::string&)>& wanted,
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

std::size_t LineLog::size() {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::string LineLog::text() {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& line : lines_) all += line + "\n";
  return all;
}

bool LineLog::wait_for_end(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

std::vector<std::string> LineLog::lines_from(std::size_t from) {
  std::lock_guard lock(mutex_);
  if (from >= lines_.size()) return {};
  return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
}

void LineLog::read() {
  while (!stop_) {
    auto line = child_.read_line(100ms);
    if (!line && child_.output_ended()) {
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
      return;
    }
    if (!line) continue;
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(*line));
    changed_.notify_all();
  }
}

void expect_no_sanitizer_report(LineLog& log, std::size_t from) {
  const auto lines = log.lines_from(from);
  const auto report = first_sanitizer_report(lines);
  if (!report) return;
  std::string summaries;
  for (const auto& line : lines) {
    if (line.starts_with("SUMMARY: ")) summaries += line + "\n";
  }
  ADD_FAILURE() << "the program reported:\n" << summaries << *report;
}

// --- Keys and windows --------------------------------------------------------------------------

Keyboard::Keyboard() : display_(XOpenDisplay(nullptr)) {
  // Windows come and go while they are listed (the program's and the fields'): a request about
  // one that is gone fails, which is no fault of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

Keyboard::~Keyboard() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void Keyboard::press(unsigned long key) { send(key, true); }

void Keyboard::release(unsigned long key) { send(key, false); }

void Keyboard::tap(unsigned long key) {
  press(key);
  std::this_thread::sleep_for(40ms);
  release(key);
}

void Keyboard::double_tap(unsigned long key) {
  if (display_ == nullptr) return;
  const KeyCode code = XKeysymToKeycode(display_, key);
  // Each event's delay is counted from the one before it.
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, 40);
  XTestFakeKeyEvent(display_, code, True, 100);
  XTestFakeKeyEvent(display_, code, False, 40);
  XSync(display_, False);
}

int Keyboard::mapped(const std::string& title) { return window_mapped(title); }

void Keyboard::send(unsigned long key, bool down) {
  // Without a display (a desktop that did not start) there is nothing to press: the test has
  // already failed on that, and its tear-down must not crash over it.
  if (display_ == nullptr) return;
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down ? True : False, 0);
  XSync(display_, False);
}

// --- The desktop and the program ---------------------------------------------------------------

ProgramDesktop::ProgramDesktop(const std::string& settings_json,
                               const std::vector<std::string>& environment) {
  ::setenv("DISPLAY", x_server.display().c_str(), 1);
  keyboard = std::make_unique<Keyboard>();
  pulse.use_in_this_process();
  microphone = pulse.add_pipe_source("mic", "Test Microphone", 16'000, 1);
  (void)pulse.pactl({"set-default-source", "mic"});
  const auto folder = data_folder();
  std::filesystem::create_directories(folder);
  // A stored sign-in in the old file form, which the program moves into the keyring.
  std::ofstream(folder / "secrets.json")
      << R"({"accessToken": ")" << service.issue_token() << R"(", "user": null})";
  if (!settings_json.empty()) std::ofstream(folder / "settings.json") << settings_json;
  // A tray host, as a desktop has one: the program's tray item registers with it. It is there
  // before the program starts, as a desktop's is: one that comes later than the program's moment
  // of grace (a loaded machine) makes the program open its main window and a notice in place of
  // the tray item, which is another test.
  tray_watcher.emplace(std::vector<std::string>{BRISEL_DESKTOP_PROBE, "watch"});
  tray_watching = tray_watcher->read_line(desktop_patience) == "watching";
  program_environment = {"GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "LANGUAGE=en", "LANG=C.UTF-8"};
  // A given entry replaces the default of its name (a test on an accessibility bus turns the
  // bridge on).
  for (const auto& entry : environment) {
    const auto name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(program_environment,
                  [&](const std::string& other) { return other.starts_with(name); });
  }
  program_environment.insert(program_environment.end(), environment.begin(), environment.end());
  start_program();
}

void ProgramDesktop::end_program() {
  if (!log) return;
  // One still running is ended in order: its way out is where a fault of the teardown is
  // reported, which stopping it after the check would leave unread. (Its status tells nothing
  // here: a test may have killed it, or quit it, an instant ago.)
  if (program->pid() > 0 && !program->wait_for_exit(0ms)) {
    const pid_t pid = program->pid();
    program->signal(SIGTERM);
    const bool ended = program->wait_for_exit(desktop_patience).has_value();
    EXPECT_TRUE(ended) << "the program (pid " << pid << ") did not end on SIGTERM";
    if (!ended) {
      // Its output would not end either: what it wrote so far is read and checked.
      program->signal(SIGKILL);
      (void)program->wait_for_exit(desktop_patience);
    }
  }
  // Its reports come before its end, but the pipe may still hold them: all its output is read
  // first (its web processes share the pipe and end with it).
  EXPECT_TRUE(log->wait_for_end(desktop_patience)) << "the ended program's output went on";
  expect_no_sanitizer_report(*log);
}

void ProgramDesktop::start_program() {
  if (log) {
    end_program();
    earlier_logs += "--- program run ---\n" + log->text();
  }
  log.reset();
  program.reset();
  // The item the tray host was told of went with the program that ended; `tray_item` takes the
  // new program's by its pid.
  tray_item.reset();
  program.emplace(std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>&1", BRISEL_PROGRAM},
                  program_environment);
  log = std::make_unique<LineLog>(*program);
}

ProgramDesktop::~ProgramDesktop() {
  end_program();
  log.reset();
  program.reset();
  keyboard.reset();
  tray_watcher.reset();
}

bool is_overlay_state(const std::string& line, const std::string& phase) {
  return line.find("test report overlay: overlay-state " + phase) != std::string::npos;
}

int recordings(const PulseDaemon& pulse) {
  const auto listed = pulse.pactl({"list", "short", "source-outputs"});
  return static_cast<int>(std::count(listed.output.begin(), listed.output.end(), '\n'));
}

bool output_muted(const PulseDaemon& pulse) {
  return pulse.pactl({"get-sink-mute", "null"}).output.find("yes") != std::string::npos;
}

std::string locale_text(const std::string& language, const std::string& key) {
  static std::map<std::string, support::Json> tables;
  auto found = tables.find(language);
  if (found == tables.end()) {
    std::ifstream file(std::filesystem::path(BRISEL_SOURCE_DIR) / "locales" / (language + ".json"));
    std::stringstream content;
    content << file.rdbuf();
    found = tables.emplace(language, support::Json::parse(content.str())).first;
  }
  return found->second.value(key, std::string("<no " + key + " in " + language + ">"));
}

std::optional<TrayItemLine> next_tray_item(ChildProcess& watcher, std::optional<pid_t> of,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const auto line = watcher.read_line(left);
    if (!line) return std::nullopt;
    std::istringstream words(*line);
    std::string kind;
    TrayItemLine item;
    if (words >> kind >> item.bus >> item.path >> item.pid && kind == "item" &&
        (!of || item.pid == *of)) {
      return item;
    }
  }
}

std::vector<std::string> run_desktop_probe(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/bin/sh", "-c", "\"$0\" \"$@\"; echo \"exit $?\"",
                                BRISEL_DESKTOP_PROBE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess probe(argv);
  std::vector<std::string> lines;
  while (auto line = probe.read_line(desktop_patience)) {
    lines.push_back(*line);
    if (line->starts_with("exit ")) break;
  }
  return lines;
}

void screenshot(const std::string& name) {
  std::filesystem::create_directories(artifact_folder);
  (void)run_quietly("import -window root '" + (artifact_folder / (name + ".png")).string() + "'");
}

std::vector<state::HistoryEntry> history_entries(const std::filesystem::path& data_folder) {
  std::ifstream file(data_folder / "history.json");
  std::stringstream content;
  content << file.rdbuf();
  auto history = state::read_history_file(content.str());
  if (!history) return {};
  return std::move(history->entries);
}

std::optional<state::HistoryEntry> history_entry(const std::filesystem::path& data_folder,
                                                 const std::string& text) {
  for (auto& entry : history_entries(data_folder)) {
    if (entry.text == text) return std::move(entry);
  }
  return std::nullopt;
}

// --- The test fixture --------------------------------------------------------------------------

std::unique_ptr<ProgramDesktop> ProgramDesktopTest::desktop_;

void ProgramDesktopTest::start_desktop(const std::string& settings_json,
                                       const std::vector<std::string>& environment) {
  if (!XvfbServer::available() || !PulseDaemon::binary_available() ||
      !SessionKeyring::available() || !has_program("espeak-ng") || !has_program("sox")) {
    return;
  }
  desktop_ = std::make_unique<ProgramDesktop>(settings_json, environment);
}

void ProgramDesktopTest::SetUp() {
  if (!desktop_) GTEST_SKIP() << "Xvfb, pulseaudio, the keyring, espeak-ng and sox are needed";
  ASSERT_TRUE(desktop_->x_server.running());
  ASSERT_EQ(desktop_->pulse.error(), "");
  ASSERT_TRUE(desktop_->microphone.has_value());
  ASSERT_TRUE(overlay_listening()) << "the program did not start:\n" << desktop_->log->text();
  desktop_->service.control({{"action", "clearFaults"}});
  desktop_->service.choose_speech(
      {{"words", {"open", "close", "the", "window", "door", "please"}}});
}

void ProgramDesktopTest::TearDown() {
  if (!desktop_) return;
  // A test that stopped early must not leave a key held for the next one.
  for (const KeySym key : {XK_Control_R, XK_Alt_L, XK_Shift_L}) keyboard().release(key);
  if (HasFailure()) {
    // Nor a hands-free dictation running, nor the pointer resting on the bar.
    keyboard().tap(XK_Escape);
    (void)point_at(0, 0);
    std::cerr << desktop_->earlier_logs << "--- program log ---\n" << desktop_->log->text();
  }
}

std::optional<std::pair<std::string, std::string>> ProgramDesktopTest::tray_item() {
  auto& item = desktop_->tray_item;
  if (!item) {
    const auto line =
        next_tray_item(*desktop_->tray_watcher, desktop_->program->pid(), desktop_patience);
    if (line) item.emplace(line->bus, line->path);
  }
  return item;
}

void ProgramDesktopTest::click_tray(const std::string& language, const std::string& key) {
  ASSERT_TRUE(desktop_->tray_watching) << "the tray host did not own its name on the session bus";
  const auto item = tray_item();
  ASSERT_TRUE(item) << "the program's tray item did not register";
  const auto label = locale_text(language, key);
  ASSERT_TRUE(eventually([&] {
    const auto lines = run_desktop_probe({"menu", item->first, item->second});
    return std::ranges::any_of(lines, [&](const auto& line) { return line.ends_with(label); });
  })) << "the tray menu has no item \""
      << label << "\"";
  EXPECT_EQ(run_desktop_probe({"click", item->first, item->second, label}).back(), "exit 0");
}

void ProgramDesktopTest::open_field(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{BRISEL_TEXT_FIELD_APP};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  field_.emplace(argv);
  const auto line = field_->read_line(10'000ms);
  ASSERT_TRUE(line && line->starts_with("READY ")) << "the text field did not start";
  ASSERT_TRUE(activate_window(std::stoul(line->substr(6))));
}

std::optional<std::string> ProgramDesktopTest::field_text(std::chrono::milliseconds timeout) {
  while (auto next = field_->read_line(timeout)) {
    if (next->starts_with("TEXT ")) return from_hex(next->substr(5));
  }
  return std::nullopt;
}

std::optional<std::string> ProgramDesktopTest::field_text_becomes(const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + desktop_patience;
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

std::optional<std::size_t> ProgramDesktopTest::wait_for_phase(const std::string& phase,
                                                              std::size_t from) {
  return desktop_->log->wait_for(
      [&](const std::string& line) { return is_overlay_state(line, phase); }, from,
      desktop_patience);
}

std::vector<std::uint8_t> ProgramDesktopTest::speech(const std::string& text) {
  auto pcm = spoken_pcm(text);
  return pcm ? *pcm : std::vector<std::uint8_t>{};
}

void ProgramDesktopTest::hold_and_say(const std::string& text,
                                      const std::string& screenshot_prefix) {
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

void ProgramDesktopTest::hold_until_muted() {
  const auto mark = log_mark();
  keyboard().press(XK_Control_R);
  ASSERT_TRUE(wait_for_phase("listening", mark)) << "no listening phase";
  ASSERT_TRUE(eventually([] { return recordings(desktop_->pulse) > 0; }))
      << "the microphone did not open";
  ASSERT_TRUE(eventually([] { return output_muted(desktop_->pulse); }))
      << "the output was not muted while recording";
}

bool ProgramDesktopTest::logged(const std::string& text, std::size_t from) {
  return desktop_->log
      ->wait_for([&](const std::string& line) { return line.find(text) != std::string::npos; },
                 from, 0ms)
      .has_value();
}

bool ProgramDesktopTest::overlay_listening() {
  return desktop_->log
      ->wait_for(
          [](const std::string& line) { return line.ends_with("test report overlay: listening"); },
          0, 60s)
      .has_value();
}

void ProgramDesktopTest::start_program_again() {
  desktop_->start_program();
  ASSERT_TRUE(overlay_listening()) << "the program did not start again:\n" << desktop_->log->text();
}

void ProgramDesktopTest::expect_idle_and_quiet(std::size_t from) {
  EXPECT_TRUE(wait_for_phase("idle", from)) << "the overlay did not return to idle";
  EXPECT_TRUE(eventually([] { return keyboard().mapped(overlay_title) == 0; }))
      << "the overlay stayed on screen";
  EXPECT_TRUE(eventually([] { return recordings(desktop_->pulse) == 0; }))
      << "the microphone stayed open";
  EXPECT_FALSE(output_muted(desktop_->pulse)) << "the output stayed muted";
}

}  // namespace brisel::test
