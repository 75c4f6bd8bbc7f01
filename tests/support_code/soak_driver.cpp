#include "support_code/soak_driver.hpp"

// After the harness headers: Xlib defines short names (None, Status).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <thread>

#include "support/json.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/process_figures.hpp"
#include "support_code/store_checks.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a loaded two-core machine runs the sanitizer build slowly.
constexpr auto patience = 20s;
// Long enough for a stray paste or a late answer to have come through.
constexpr auto settle = 1s;
// How long a tap is held; shorter than the hold threshold.
constexpr auto tap_length = 40ms;
// From the release of a double tap's first tap to the press of its second; well within the
// double-tap window.
constexpr auto between_taps = 100ms;
// Past the double-tap window, so that a tap does not make the next press a double tap.
constexpr auto after_tap = 700ms;
// The text field shows its text on one line, which an X server cannot draw beyond some
// thousands of characters: the field is emptied (Ctrl+A, BackSpace) before it grows that long.
constexpr std::size_t longest_field_text = 1500;
// The history keeps the recordings of this many newest entries.
constexpr std::size_t kept_recordings = 40;

// The keys the program's synthetic chords press: a kill between a chord's press and its
// release leaves them held down, where the letter repeats into the focused window.
constexpr std::array<KeySym, 10> chord_keys{XK_Control_L, XK_Shift_L, XK_v,    XK_c,     XK_z, XK_r,
                                            XK_o,         XK_Insert,  XK_Undo, XK_KP_Add};

std::string said(std::size_t index) { return "soak number " + std::to_string(index + 1); }

// What the program pastes and stores for what was said: the development service's clean-up
// capitalises it and ends it with a full stop; its translation prefixes the language.
std::string stored_text(std::size_t index, SoakKind kind) {
  if (kind == SoakKind::translate) return "[de] " + said(index);
  auto text = said(index);
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text + ".";
}

template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The history's entries; none when it does not read (the store checks report that).
std::vector<state::HistoryEntry> history_or_empty(const std::filesystem::path& folder) {
  return read_history_entries(folder).value_or(std::vector<state::HistoryEntry>{});
}

// Whether a process listens on the single-instance socket of the runtime folder: the socket
// file of a killed program stays behind, but nothing listens on it.
bool single_instance_held() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr) return false;
  const auto path = (std::filesystem::path(runtime) / "com.parlwise.brisel.socket").string();
  std::ifstream sockets("/proc/net/unix");
  std::string line;
  while (std::getline(sockets, line)) {
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode, bound;
    fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> bound;
    // 00010000: the socket accepts connections.
    if (bound == path && flags == "00010000") return true;
  }
  return false;
}

// The program's record of a mute it has not yet undone, in its state folder.
std::filesystem::path mute_record() {
  const char* state = std::getenv("XDG_STATE_HOME");
  return std::filesystem::path(state != nullptr ? state : "") / "com.parlwise.brisel" /
         "output-mute";
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Waits for files of the program's saves to be created: history.json's temporary file and the
// recordings, in the order they come.
class SaveWatch {
 public:
  explicit SaveWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_CLOEXEC)) {
    // The program creates the audio folder owner-only too; one made here first is the same.
    ::mkdir((folder / "audio").c_str(), 0700);
    if (fd_ >= 0) {
      folder_watch_ = ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
      audio_watch_ = ::inotify_add_watch(fd_, (folder / "audio").c_str(), IN_CREATE);
    }
  }
  ~SaveWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  // Returns as the `count`-th such file is created; false when it was not within `limit`.
  bool wait_for(int count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int seen = 0;
    std::array<char, 4096> buffer{};
    while (fd_ >= 0 && Clock::now() < deadline) {
      pollfd descriptor{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&descriptor, 1, 50) <= 0) continue;
      const auto got = ::read(fd_, buffer.data(), buffer.size());
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        const std::string_view name = event->len > 0 ? event->name : "";
        const bool save = (event->wd == folder_watch_ && name == "history.json.tmp") ||
                          (event->wd == audio_watch_ && name.ends_with(".wav"));
        if (save && ++seen == count) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_;
  int folder_watch_ = -1;
  int audio_watch_ = -1;
};

}  // namespace

// Keys through XTest, on one connection to the display.
class SoakDriver::Keys {
 public:
  Keys() : display_(XOpenDisplay(nullptr)) {}
  ~Keys() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  Clock::time_point press(KeySym key) { return send(key, true); }
  Clock::time_point release(KeySym key) { return send(key, false); }

  // `count` taps, `between_taps` apart. The X server times them: each event goes with its delay
  // after the one before, in one batch, so that a test process the machine's load holds up
  // between two events cannot stretch a tap into a hold or part a double tap. Returns the instant
  // before the first press leaves.
  Clock::time_point tap(KeySym key, int count = 1) {
    const auto now = Clock::now();
    if (display_ == nullptr) return now;
    const KeyCode code = XKeysymToKeycode(display_, key);
    for (int index = 0; index < count; ++index) {
      XTestFakeKeyEvent(display_, code, True, index == 0 ? CurrentTime : between_taps.count());
      XTestFakeKeyEvent(display_, code, False, tap_length.count());
    }
    XSync(display_, False);
    return now;
  }

  // The names of those of `keys` that are down, or nothing when none is.
  std::string held(std::span<const KeySym> keys) const {
    std::string names;
    if (display_ == nullptr) return names;
    std::array<char, 32> down{};
    XQueryKeymap(display_, down.data());
    for (const KeySym key : keys) {
      const KeyCode code = XKeysymToKeycode(display_, key);
      if (code != 0 && (static_cast<unsigned>(down[code / 8]) & (1U << (code % 8))) != 0) {
        names += (names.empty() ? "" : " ") + std::string(XKeysymToString(key));
      }
    }
    return names;
  }

 private:
  // The instant is the last before the key event leaves.
  Clock::time_point send(KeySym key, bool down) {
    const auto now = Clock::now();
    if (display_ != nullptr) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down ? True : False,
                        CurrentTime);
      XSync(display_, False);
    }
    return now;
  }

  Display* display_;
};

std::string_view soak_kind_name(SoakKind kind) {
  switch (kind) {
    case SoakKind::hold:
      return "hold";
    case SoakKind::hands_free:
      return "hands-free";
    case SoakKind::cancel:
      return "cancel";
    case SoakKind::tap:
      return "tap";
    case SoakKind::translate:
      return "translate";
  }
  return "?";
}

SoakKind soak_kind(std::size_t index) {
  switch (index % 20) {
    case 3:
    case 13:
      return SoakKind::hands_free;
    case 6:
    case 16:
      return SoakKind::translate;
    case 9:
      return SoakKind::cancel;
    case 19:
      return SoakKind::tap;
    default:
      return SoakKind::hold;
  }
}

std::string_view kill_moment_name(KillMoment moment) {
  switch (moment) {
    case KillMoment::recording:
      return "recording";
    case KillMoment::muted:
      return "muted";
    case KillMoment::transcribing:
      return "transcribing";
    case KillMoment::pasting:
      return "pasting";
    case KillMoment::saving:
      return "saving";
  }
  return "?";
}

SoakDriver::SoakDriver(SoakParts parts, std::chrono::milliseconds hold)
    : parts_(parts), hold_(hold), keys_(std::make_unique<Keys>()) {
  // A field that never goes quiet fails the first step that expects it to.
  (void)resync();
}

SoakDriver::~SoakDriver() = default;

bool SoakDriver::drain_field(std::chrono::milliseconds quiet) {
  // A key left held down repeats for as long as it stays down: the field then never goes quiet.
  const auto deadline = Clock::now() + patience;
  while (read_field(quiet)) {
    if (Clock::now() > deadline) return false;
  }
  return true;
}

std::string SoakDriver::never_quiet() const {
  return "the field never went quiet: it kept reporting \"" + last_report_ + "\"";
}

bool SoakDriver::resync() {
  // The field reports every change: its last report is what it holds.
  const bool quiet = drain_field(200ms);
  expected_field_ = field_text_;
  entries_before_ = history_or_empty(parts_.folder).size();
  expected_entries_.clear();
  return quiet;
}

void SoakDriver::choose_script(std::size_t index, std::optional<int> delay_ms) {
  // A word as the audio starts to stream, the rest at the end, then the end of the session.
  const auto token = [](const std::string& text) {
    return support::Json{{"text", text}, {"is_final", true}, {"language", "en"}};
  };
  const auto words = said(index);
  const auto first_space = words.find(' ');
  support::Json script = support::Json::array();
  script.push_back({{"on", "audio"},
                    {"bytes", 1920},
                    {"send", {{"tokens", {token(words.substr(0, first_space))}}}}});
  script.push_back(
      {{"on", "end"},
       {"send",
        {{"tokens",
          {token(words.substr(first_space)), {{"text", "<end>"}, {"is_final", true}}}}}}});
  script.push_back(
      {{"on", "end"}, {"send", {{"tokens", support::Json::array()}, {"finished", true}}}});
  support::Json choice{{"script", script}};
  if (delay_ms) choice["delayMs"] = *delay_ms;
  parts_.service.control({{"action", "clearRequests"}});
  parts_.service.choose_speech(choice);
}

bool SoakDriver::microphone_open() const {
  const auto listed = parts_.pulse.pactl({"list", "short", "source-outputs"});
  return std::ranges::count(listed.output, '\n') > 0;
}

bool SoakDriver::output_muted() const {
  return parts_.pulse.pactl({"get-sink-mute", "@DEFAULT_SINK@"}).output.find("yes") !=
         std::string::npos;
}

std::size_t SoakDriver::grants() const {
  const auto requests = parts_.service.requests();
  return static_cast<std::size_t>(std::ranges::count_if(requests, [](const auto& request) {
    return request.value("route", std::string()) == "grant";
  }));
}

bool SoakDriver::start_dictation(SoakKind kind, std::string& fault) {
  if (kind == SoakKind::hands_free) {
    keys_->tap(XK_Control_R, 2);
  } else {
    keys_->press(XK_Control_R);
  }
  if (!within(patience, [this] { return microphone_open(); })) {
    fault = "the microphone did not open";
    return false;
  }
  if (!within(patience, [this] { return grants() > 0; })) {
    fault = "no speech session was granted";
    return false;
  }
  return true;
}

bool SoakDriver::read_field(std::chrono::milliseconds timeout) {
  const auto line = parts_.field.read_line(std::max(timeout, 1ms));
  if (!line) return false;
  last_report_ = *line;
  if (line->starts_with("TEXT ")) field_text_ = from_hex(line->substr(5));
  if (*line == "KEY ctrl+v") paste_keys_.push_back(Clock::now());
  return true;
}

void SoakDriver::expect_quiet_field(std::chrono::milliseconds quiet, std::string& fault) {
  const auto deadline = Clock::now() + quiet;
  while (Clock::now() < deadline) {
    (void)read_field(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }
  if (!drain_field(1ms) && fault.empty()) fault = never_quiet();
  if (field_text_ != expected_field_ && fault.empty()) {
    fault = "text arrived twice, late or after a cancel: the field holds \"" + field_text_ +
            "\", not \"" + expected_field_ + "\"";
  }
  expected_field_ = field_text_;
}

void SoakDriver::expect_pasted(const std::string& pasted, const std::string& stored,
                               Clock::time_point ended, SoakStep& step) {
  expected_field_ += pasted;
  const auto deadline = Clock::now() + patience;
  while (field_text_ != expected_field_ && Clock::now() < deadline) (void)read_field(100ms);
  if (field_text_ != expected_field_) {
    step.fault = "\"" + pasted + "\" did not arrive once: the field holds \"" + field_text_ + "\"";
    expected_field_ = field_text_;
  }
  const auto key = std::ranges::find_if(paste_keys_, [ended](auto at) { return at >= ended; });
  if (key != paste_keys_.end()) {
    step.key_up_to_paste_ms = milliseconds(*key - ended - paste_settle_wait);
  }
  paste_keys_.clear();
  expected_entries_.push_back(stored);
  const auto entries = entries_before_ + expected_entries_.size();
  std::vector<state::HistoryEntry> history;
  const bool recorded = within(patience, [&] {
    history = history_or_empty(parts_.folder);
    return history.size() == entries && !history.empty() && history.front().text == stored &&
           history.front().hasAudio;
  });
  if (!recorded && step.fault.empty()) {
    step.fault = "the history did not gain \"" + stored + "\" with its recording (" +
                 std::to_string(history.size()) + " entries, newest \"" +
                 (history.empty() ? std::string() : history.front().text) + "\")";
  }
  if (!recorded) {
    if (!resync()) step.fault += "; " + never_quiet();
    return;
  }
  if (!within(patience, [this] { return !microphone_open(); }) && step.fault.empty()) {
    step.fault = "the microphone stayed open";
  }
  if (!within(patience, [this] { return !output_muted(); }) && step.fault.empty()) {
    step.fault = "the output stayed muted";
  }
  // A second paste of the same text would have come by now.
  expect_quiet_field(0ms, step.fault);
}

void SoakDriver::clear_field(std::string& fault) {
  if (!tap_key("a", {"Control_L"}) || !tap_key("BackSpace")) {
    fault = "the keys that empty the field could not be pressed";
    return;
  }
  const auto deadline = Clock::now() + patience;
  while (!field_text_.empty() && Clock::now() < deadline) (void)read_field(100ms);
  if (!field_text_.empty() && fault.empty()) fault = "the field could not be emptied";
  expected_field_ = field_text_;
}

SoakStep SoakDriver::step(std::size_t index) { return step(index, soak_kind(index)); }

SoakStep SoakDriver::step(std::size_t index, SoakKind kind) {
  SoakStep step;
  step.kind = kind;
  // Nothing may have arrived since the last step ended.
  expect_quiet_field(0ms, step.fault);
  if (expected_field_.size() > longest_field_text) clear_field(step.fault);
  choose_script(index);
  if (kind == SoakKind::tap) {
    keys_->tap(XK_Control_R);
    expect_quiet_field(after_tap, step.fault);
    if (grants() != 0 && step.fault.empty()) step.fault = "a tap started a dictation";
    return step;
  }
  if (!start_dictation(kind, step.fault)) {
    keys_->release(XK_Control_R);
    if (!resync()) step.fault += "; " + never_quiet();
    return step;
  }
  // The program listens: the microphone records and the speech session is granted. What is
  // said takes its time from here, however long the start took on a busy machine.
  const auto listening = Clock::now();
  if (kind == SoakKind::translate) keys_->press(XK_Shift_L);
  if (kind == SoakKind::cancel) {
    std::this_thread::sleep_until(listening + hold_ / 2);
    keys_->tap(XK_Escape);
    keys_->release(XK_Control_R);
    if (!within(patience, [this] { return !microphone_open(); })) {
      step.fault = "the microphone stayed open after the cancel";
    }
    if (!within(patience, [this] { return !output_muted(); }) && step.fault.empty()) {
      step.fault = "the output stayed muted after the cancel";
    }
    expect_quiet_field(settle, step.fault);
    const auto entries = history_or_empty(parts_.folder).size();
    if (entries != entries_before_ + expected_entries_.size() && step.fault.empty()) {
      step.fault = "a cancelled dictation was kept in the history";
    }
    return step;
  }
  std::this_thread::sleep_until(listening + hold_);
  Clock::time_point ended;
  if (kind == SoakKind::hands_free) {
    ended = keys_->tap(XK_Control_R);
  } else {
    ended = keys_->release(XK_Control_R);
  }
  const auto stored = stored_text(index, kind);
  expect_pasted(stored + " ", stored, ended, step);
  if (kind == SoakKind::translate) keys_->release(XK_Shift_L);
  return step;
}

std::vector<std::string> SoakDriver::final_faults() {
  std::vector<std::string> faults;
  std::string fault;
  expect_quiet_field(settle, fault);
  if (!fault.empty()) faults.push_back(fault);
  const auto history = read_history_entries(parts_.folder);
  if (!history) {
    faults.push_back(history.error());
    return faults;
  }
  if (history->size() != entries_before_ + expected_entries_.size()) {
    faults.push_back("the history holds " + std::to_string(history->size()) + " entries, not " +
                     std::to_string(entries_before_ + expected_entries_.size()));
  }
  const std::size_t own = std::min(history->size(), expected_entries_.size());
  for (std::size_t position = 0; position < own; ++position) {
    const auto& entry = (*history)[position];
    const auto& expected = expected_entries_[expected_entries_.size() - 1 - position];
    if (entry.text != expected || entry.failed || !entry.inserted) {
      faults.push_back("history entry " + std::to_string(position) + " is \"" + entry.text +
                       "\", not the inserted \"" + expected + "\"");
    }
    if (entry.hasAudio != (position < kept_recordings)) {
      faults.push_back("history entry " + std::to_string(position) + " (\"" + entry.text +
                       (entry.hasAudio ? "\") keeps" : "\") lacks") + " its recording");
    }
  }
  for (auto& store_fault : store_faults(parts_.folder)) faults.push_back(std::move(store_fault));
  return faults;
}

CrashStep SoakDriver::crash(std::size_t index, KillMoment moment, const ProgramControl& program,
                            std::mt19937& random) {
  CrashStep crash;
  crash.moment = moment;
  std::string& fault = crash.fault;
  const auto between = [&random](std::chrono::milliseconds low, std::chrono::milliseconds high) {
    return std::chrono::milliseconds(
        std::uniform_int_distribution<std::int64_t>(low.count(), high.count())(random));
  };
  expect_quiet_field(0ms, fault);
  fault.clear();  // the step before reports its own faults
  // Slow answers leave a wide moment between the key's release and the paste.
  choose_script(index, moment == KillMoment::transcribing ? std::optional<int>(700) : std::nullopt);
  SaveWatch saves(parts_.folder);
  if (!start_dictation(SoakKind::hold, fault)) {
    keys_->release(XK_Control_R);
    return crash;
  }
  const auto listening = Clock::now();
  if (moment == KillMoment::recording) {
    std::this_thread::sleep_until(listening + between(0ms, hold_));
    crash.landed = microphone_open();
  } else if (moment == KillMoment::muted) {
    const bool muted = within(patience, [this] { return output_muted(); });
    std::this_thread::sleep_for(between(0ms, hold_ / 2));
    crash.landed = muted && microphone_open() && output_muted();
  } else {
    std::this_thread::sleep_until(listening + hold_);
    keys_->release(XK_Control_R);
    paste_keys_.clear();
    if (moment == KillMoment::transcribing) {
      std::this_thread::sleep_for(between(0ms, 600ms));
      if (!drain_field(1ms)) fault = never_quiet();
      crash.landed = paste_keys_.empty();
    } else if (moment == KillMoment::pasting) {
      // The paste keystroke, then the clipboard is put back 400 ms later.
      crash.landed = within(patience, [this] {
        (void)read_field(10ms);
        return !paste_keys_.empty();
      });
      std::this_thread::sleep_for(between(0ms, 450ms));
    } else {
      // The entry's first save, its recording, or the save that marks the recording.
      crash.landed = saves.wait_for(std::uniform_int_distribution<int>(1, 3)(random), patience);
    }
  }
  const pid_t pid = program.pid();
  const auto web_processes = processes_named(process_tree(pid), "WebKit");
  ::kill(pid, SIGKILL);
  keys_->release(XK_Control_R);
  if (!within(patience, [pid] { return !process_running(pid); })) {
    fault = "the program did not end on SIGKILL";
    return crash;
  }
  // What the disk held at the kill must read back valid, and stay after the start.
  const auto confirmed = read_history_entries(parts_.folder);
  if (!confirmed) {
    fault = "after the kill: " + confirmed.error();
    return crash;
  }
  crash.left_behind = interrupted_writes(parts_.folder);
  // A kill while the output is muted leaves it muted; the record of the mute tells the start.
  if (output_muted()) crash.left_behind.emplace_back("the output muted");
  if (!program.restart()) {
    fault = "the program did not start again";
    return crash;
  }
  std::vector<std::string> faults;
  if (!single_instance_held()) {
    faults.emplace_back("the program does not hold the single-instance socket");
  }
  if (!within(patience, [&] {
        return std::ranges::none_of(web_processes, [](pid_t web) { return process_running(web); });
      })) {
    faults.emplace_back("a web process of the killed program is still running");
  }
  if (!within(patience, [this] { return !output_muted(); })) {
    faults.emplace_back("the output stays muted after the start");
  }
  if (std::error_code error; std::filesystem::exists(mute_record(), error)) {
    faults.emplace_back("the record of a mute is left after the start");
  }
  for (auto& store_fault : store_faults(parts_.folder)) faults.push_back(std::move(store_fault));
  std::set<std::string> kept;
  for (const auto& entry : history_or_empty(parts_.folder)) kept.insert(entry.id);
  for (const auto& entry : *confirmed) {
    if (!kept.contains(entry.id)) faults.push_back("the entry \"" + entry.text + "\" was lost");
  }
  if (const auto held = keys_->held(chord_keys); !held.empty()) {
    faults.push_back("keys the killed program pressed are still held down: " + held);
  }
  // The killed dictation's text may have been pasted: the field holds what it holds.
  if (!resync()) {
    faults.push_back(never_quiet());
  } else if (const auto next = step(index + 1, SoakKind::hold); !next.fault.empty()) {
    faults.push_back("the next dictation: " + next.fault);
  }
  for (const auto& each : faults) fault += (fault.empty() ? "" : "; ") + each;
  return crash;
}

}  // namespace brisel::test
