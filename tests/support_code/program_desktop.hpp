#pragma once

// The real program on a desktop of its own, for the dictation tests that drive it as a user
// does: Xvfb with a session bus and keyring, a private PulseAudio whose microphone is a pipe,
// the development service on the program's fixed port, a tray host, and the program itself with
// its log read line by line. Keys go in through XTest; what the overlay page shows comes from its
// test probe ("overlay-state" reports in the log).
//
// The tests include this header before any X11 header: Xlib defines None, which GoogleTest uses
// as a name. X11 types appear here only as the plain integers they are.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "state/history.hpp"
#include "support_code/child_process.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/session_keyring.hpp"
#include "support_code/xvfb_server.hpp"

struct _XDisplay;  // NOLINT: Xlib's own name for its Display

namespace brisel::test {

// Generous: a loaded two-core machine runs the sanitizer build slowly.
inline constexpr std::chrono::seconds desktop_patience{30};

// Where screenshots are kept; set once by the test program's main.
inline std::filesystem::path artifact_folder = "test-artifacts";  // NOLINT

// Enters a network of its own (see private_network.hpp), runs the tests, and keeps screenshots in
// the folder given as the first argument. For the main of a desktop test program.
int run_desktop_tests(int argc, char** argv);

// Lines of a child's output, read on a thread of their own.
class LineLog {
 public:
  explicit LineLog(ChildProcess& child);
  ~LineLog();
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;

  // The index of the first line from `from` on that satisfies `wanted`, waiting up to `timeout`.
  std::optional<std::size_t> wait_for(const std::function<bool(const std::string&)>& wanted,
                                      std::size_t from, std::chrono::milliseconds timeout);
  [[nodiscard]] std::size_t size();
  [[nodiscard]] std::string text();
  // Waits until the child's output has ended and every line of it is here.
  bool wait_for_end(std::chrono::milliseconds timeout);
  // The lines from `from` on.
  [[nodiscard]] std::vector<std::string> lines_from(std::size_t from);

 private:
  void read();

  ChildProcess& child_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// A sanitizer build prints a fault of the program into its output, and goes on after a data
// race: the log's lines from `from` on hold no report of a fault of the program's own
// (`first_sanitizer_report`). A failure shows the first such report and every summary line.
// Once the program has ended, the log is read to its end first (`wait_for_end`): a report of its
// way out may still be in the pipe, or come from a child.
void expect_no_sanitizer_report(LineLog& log, std::size_t from = 0);

// Keys through XTest and the top-level windows of the display. Keys are X11 key symbols.
class Keyboard {
 public:
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  void press(unsigned long key);
  void release(unsigned long key);
  void tap(unsigned long key);
  // Two taps 100 ms apart, timed by the X server: sent in one batch, so that a test process the
  // machine's load holds up between two events cannot part them into two single taps.
  void double_tap(unsigned long key);

  // 1 when a top-level window with this title is shown, 0 when hidden, -1 when absent.
  static int mapped(const std::string& title);

 private:
  void send(unsigned long key, bool down);

  _XDisplay* display_;
};

inline constexpr const char* overlay_title = "Parlwise Brisel Overlay";
inline constexpr const char* bar_title = "Parlwise Brisel Bar";

// Everything but the receiving window: the program keeps its state from one test to the next,
// as it does for a user who dictates several times. `settings_json`, when not empty, is the
// program's settings file as it starts; `environment` ("NAME=value") is added to the program's,
// in place of the desktop's own entries of those names.
struct ProgramDesktop {
  explicit ProgramDesktop(const std::string& settings_json = "",
                          const std::vector<std::string>& environment = {});
  ~ProgramDesktop();
  ProgramDesktop(const ProgramDesktop&) = delete;
  ProgramDesktop& operator=(const ProgramDesktop&) = delete;

  [[nodiscard]] std::filesystem::path data_folder() const {
    return session.data_home() / "com.parlwise.brisel";
  }

  // Starts the program (again, after the previous one has ended or been killed, or ending one
  // that still runs first), with a new log.
  void start_program();
  // Ends the program in order unless it has ended, reads all of its output and checks it for
  // sanitizer reports, the way out's included.
  void end_program();

  XvfbServer x_server;
  PulseDaemon pulse;
  SessionKeyring session;
  DevService service{{"--port", "47801"}};
  std::optional<std::uint32_t> microphone;
  std::unique_ptr<Keyboard> keyboard;
  std::optional<ChildProcess> tray_watcher;
  bool tray_watching = false;  // the tray host owned its name on the bus before the program started
  std::optional<std::pair<std::string, std::string>> tray_item;  // bus name and path, once seen
  std::vector<std::string> program_environment;
  std::optional<ChildProcess> program;
  std::unique_ptr<LineLog> log;
  // The logs of the program's runs before the one `log` reads (a restart after a kill).
  std::string earlier_logs;
};

// Whether a log line is the overlay page's report of `phase` (a phase and what follows it).
bool is_overlay_state(const std::string& line, const std::string& phase);

// Recording sources: the program's microphone is open while one exists.
int recordings(const PulseDaemon& pulse);

bool output_muted(const PulseDaemon& pulse);

template <class Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(desktop_patience)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The text of an i18n key in a language, from the locale tables the pages and the core embed.
std::string locale_text(const std::string& language, const std::string& key);

// A tray item the desktop probe's watcher was told of: "item <bus name> <path> <pid>".
struct TrayItemLine {
  std::string bus;
  std::string path;
  pid_t pid = 0;  // the client that registered it; 0 when it had left the bus by then
};
// The watcher's next item, of the client `of` when given, waiting up to `timeout`. A program that
// ended can still be heard registering after the next one has started: `of` tells them apart.
std::optional<TrayItemLine> next_tray_item(ChildProcess& watcher, std::optional<pid_t> of,
                                           std::chrono::milliseconds timeout);

// Runs the desktop probe (tray menus, windows; see desktop_probe.cpp) to its end; its output
// lines, the last one "exit <status>".
std::vector<std::string> run_desktop_probe(const std::vector<std::string>& arguments);

// Keeps the whole screen as `<artifact folder>/<name>.png`.
void screenshot(const std::string& name);

// The entries of the history file of the program's data folder, as the file lists them.
std::vector<state::HistoryEntry> history_entries(const std::filesystem::path& data_folder);

// The entry of a dictation with this text in the history file of the program's data folder.
std::optional<state::HistoryEntry> history_entry(const std::filesystem::path& data_folder,
                                                 const std::string& text);

// A test on the program's desktop, started once for the test suite; the receiving window, a GTK
// text field, is the test's own.
class ProgramDesktopTest : public ::testing::Test {
 public:
  static std::filesystem::path folder() { return desktop_->data_folder(); }

 protected:
  static void SetUpTestSuite() { start_desktop(); }
  static void TearDownTestSuite() { desktop_.reset(); }
  // Starts the desktop unless a program it needs is missing (the tests then skip).
  static void start_desktop(const std::string& settings_json = "",
                            const std::vector<std::string>& environment = {});

  void SetUp() override;
  void TearDown() override;

  static ProgramDesktop& desktop() { return *desktop_; }
  static Keyboard& keyboard() { return *desktop_->keyboard; }

  // Starts the receiving window with the focus.
  void open_field(const std::vector<std::string>& arguments = {});
  // The field's text once it changes, or none.
  std::optional<std::string> field_text(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(desktop_patience));
  // Waits until the field holds `expected` (a paste over a selection changes it twice); the
  // last text it held, or none when it did not change.
  std::optional<std::string> field_text_becomes(const std::string& expected);
  // Waits for the overlay's next report of `phase` after the line `from`; its line index.
  std::optional<std::size_t> wait_for_phase(const std::string& phase, std::size_t from);
  std::size_t log_mark() { return desktop_->log->size(); }
  static std::vector<std::uint8_t> speech(const std::string& text);
  // Holds the hold key until the microphone records, then speaks, then releases it.
  void hold_and_say(const std::string& text, const std::string& screenshot_prefix = "");
  // Holds the hold key until the microphone records and the output is muted (the program's
  // settings mute it while recording); the key stays down.
  void hold_until_muted();
  // Whether the program logged a line containing `text` after the line `from`, without waiting.
  static bool logged(const std::string& text, std::size_t from = 0);
  // Whether the program's overlay page listens for the states it shows, which it does once the
  // program has started; waits for it.
  static bool overlay_listening();
  // Starts the program again (after it has ended or been killed) and waits until it has started.
  static void start_program_again();
  // The overlay back at idle and hidden, the microphone closed and the output not muted.
  void expect_idle_and_quiet(std::size_t from);
  // The program's tray item on the session bus ("<bus name>", "<path>"), once it registered.
  static std::optional<std::pair<std::string, std::string>> tray_item();
  // Clicks the tray menu's item with the label that `key` has in `language`, once the menu
  // shows it (after a change of language the menu is rebuilt).
  static void click_tray(const std::string& language, const std::string& key);

  static std::unique_ptr<ProgramDesktop> desktop_;  // NOLINT: one desktop for the suite
  std::optional<ChildProcess> field_;
};

}  // namespace brisel::test
