// Key latencies of the real program under Xvfb, through the right Control key held with XTest.
// Key-up: the key is let go, and the time until the paste keystroke reaches a GTK text field is
// taken, less the 30 ms the paste waits between writing the clipboard and pressing the keys.
// Key-down: the key goes down, and the time until the recording's first audio chunk is taken;
// the program, with BRISEL_DEBUG set, logs that instant on the monotonic clock this process
// reads too. In the same presses, the time until the X server maps the overlay window, less the
// 130 ms hold threshold the program waits before it shows the overlay (a shorter tap shows
// nothing). Key-up again while a GTK image viewer holds a copied photo or screenshot, which the
// paste keeps and gives back. The program runs in a desktop session of its own (session bus,
// keyring, XDG folders), signed in through its secrets file, with a private sound server whose
// microphone is fed a tone, and the development service on the port the default build talks to; its
// speech sessions answer at once. A tray watcher serves the program's tray item, as on a desktop.
#include <benchmark/benchmark.h>

#include "support_code/xvfb_server.hpp"
// After the harness: Xlib defines short names (None, Status).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "desktop_parts.hpp"
#include "failure.hpp"
#include "figures.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "program_desk.hpp"
#include "state/history_json.hpp"
#include "state/wav.hpp"
#include "support/uuid.hpp"
#include "support_code/child_process.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/dictation_rig.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/session_keyring.hpp"

#if defined(BRISEL_TEXT_FIELD_APP) && defined(BRISEL_PROGRAM) && defined(BRISEL_DESKTOP_PROBE)
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto paste_settle_wait = 30ms;
constexpr auto hold_threshold = 130ms;

// Presses or releases the right Control key as a keyboard would.
bool right_control(bool down) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const KeyCode code = XKeysymToKeycode(display, XK_Control_R);
  XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

std::size_t grants(const brisel::test::DevService& service) {
  const auto requests = service.requests();
  return static_cast<std::size_t>(std::ranges::count_if(requests, [](const auto& request) {
    return request.value("route", std::string()) == "grant";
  }));
}

bool wait_for_grants(const brisel::test::DevService& service, std::size_t count) {
  const auto deadline = Clock::now() + 10s;
  while (grants(service) < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::optional<Clock::time_point> wait_for_paste_key(brisel::test::ChildProcess& field,
                                                    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto line = field.read_line(std::max(left, 1ms));
    if (line && *line == "KEY ctrl+v") return Clock::now();
  }
  return std::nullopt;
}

// One hold of the key: down, until the recording streams (the grant is asked for), a little
// speech, up. The time from the release to the paste keystroke, or none.
std::optional<Clock::duration> dictate_once(const brisel::test::DevService& service,
                                            brisel::test::ChildProcess& field,
                                            std::chrono::milliseconds limit) {
  const std::size_t before = grants(service);
  right_control(true);
  const bool streaming = wait_for_grants(service, before + 1);
  std::this_thread::sleep_for(300ms);
  const auto released = Clock::now();
  right_control(false);
  if (!streaming) return std::nullopt;
  const auto pasted = wait_for_paste_key(field, limit);
  if (!pasted) return std::nullopt;
  // The paste restores the clipboard 400 ms later; the controller takes the next key after it.
  std::this_thread::sleep_for(700ms);
  return *pasted - released;
}

// The program on a desktop of its own, signed in to the development service, a tone on its
// microphone, a text field with the focus, and its first dictation done (it also waits for the
// program's start-up: its key listener and pages). `error` says why not, when not. The program
// runs with BRISEL_DEBUG set and its log on its standard output.
struct BenchProgram : brisel::bench::ProgramDesk {
  BenchProgram() {
    if (!error.empty()) return;
    try {
      service->choose_speech(brisel::test::instant_speech());
      if (!start_program()) error = "the program pasted nothing";
    } catch (const std::exception& failure) {
      error = failure.what();
    }
  }

  // Starts the program (ending a running one first) and waits for its first dictation, which
  // also waits for its start-up. False when it pastes nothing.
  bool start_program() {
    program.reset();
    program.emplace(std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>&1", BRISEL_PROGRAM},
                    std::vector<std::string>{"BRISEL_DEBUG=1"});
    std::optional<Clock::duration> warm_up;
    for (int attempt = 0; attempt < 10 && !warm_up; ++attempt) {
      warm_up = dictate_once(*service, *field, 3'000ms);
    }
    return warm_up.has_value();
  }

  std::optional<brisel::test::ChildProcess> program;
};

// One desktop for the program's benchmarks: the keyring's session bus can be set up only once
// in a process.
BenchProgram& bench_program() {
  static BenchProgram program;
  return program;
}

// Reads what the program has logged until it has been quiet for a moment.
void drain(brisel::test::ChildProcess& program) {
  while (program.read_line(300ms)) {
  }
}

// One dictation, its key-up to paste time (less the paste's wait) added to `key_up` as the
// iteration's time. False, with the benchmark skipped, when nothing was pasted.
bool measure_key_up(benchmark::State& state, BenchProgram& desktop, std::vector<double>& key_up) {
  const auto latency = dictate_once(*desktop.service, *desktop.field, 10'000ms);
  if (!latency) {
    state.SkipWithError("no paste within 10 s");
    return false;
  }
  key_up.push_back(std::chrono::duration<double, std::milli>(*latency - paste_settle_wait).count());
  state.SetIterationTime(key_up.back() / 1000.0);
  return true;
}

// Key-up to paste over the benchmark's dictations, each followed by the program's log read,
// reported as key_up figures under `label`.
void measure_key_ups(benchmark::State& state, BenchProgram& desktop, const char* label) {
  std::vector<double> key_up;
  for (auto _ : state) {
    if (!measure_key_up(state, desktop, key_up)) return;
    drain(*desktop.program);
  }
  brisel::bench::report_figures(state, "key_up", key_up);
  state.SetLabel(label);
}

void program_key_up_to_paste(benchmark::State& state) {
  BenchProgram* const desktop = brisel::bench::started_or_skipped(state, bench_program());
  if (desktop == nullptr) return;
  measure_key_ups(state, *desktop, "leaves out the 30 ms paste wait");
}

void BM_ProgramKeyUpToPaste(benchmark::State& state) {
  brisel::bench::run_or_fail(state, [&] { program_key_up_to_paste(state); });
}
BENCHMARK(BM_ProgramKeyUpToPaste)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The right Control key through one connection to the display, opened once: the instant taken
// for a press is the last before the key event leaves.
class RightControl {
 public:
  RightControl() : display_(XOpenDisplay(nullptr)) {}
  ~RightControl() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  RightControl(const RightControl&) = delete;
  RightControl& operator=(const RightControl&) = delete;

  [[nodiscard]] bool open() const { return display_ != nullptr; }
  Clock::time_point press() { return send(true); }
  void release() { (void)send(false); }

 private:
  Clock::time_point send(bool down) {
    const KeyCode code = XKeysymToKeycode(display_, XK_Control_R);
    const auto now = Clock::now();
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    XSync(display_, False);
    return now;
  }

  Display* display_;
};

// Watches the screen's top-level windows for the overlay being mapped, through a connection of
// its own that hears the root window's substructure events.
class OverlayMapWatch {
 public:
  OverlayMapWatch() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) {
      XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
      XSync(display_, False);
    }
  }
  ~OverlayMapWatch() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  OverlayMapWatch(const OverlayMapWatch&) = delete;
  OverlayMapWatch& operator=(const OverlayMapWatch&) = delete;

  [[nodiscard]] bool open() const { return display_ != nullptr; }

  // Forgets the events so far, so that the next wait sees only what follows.
  void clear() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // The instant the overlay's next map event is read, or none within `limit`.
  std::optional<Clock::time_point> wait_for_map(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (XPending(display_) == 0) {
        pollfd descriptor{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
        (void)::poll(&descriptor, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify && is_overlay(event.xmap.window)) return Clock::now();
    }
    return std::nullopt;
  }

 private:
  bool is_overlay(Window window) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) == 0 || name == nullptr) return false;
    const bool overlay = std::string_view(name) == "Parlwise Brisel Overlay";
    XFree(name);
    return overlay;
  }

  Display* display_;
};

// The instant of the next first chunk the program logs, or none within `limit`.
std::optional<Clock::time_point> wait_for_first_chunk(brisel::test::ChildProcess& program,
                                                      std::chrono::milliseconds limit) {
  constexpr std::string_view marker = "first audio chunk at monotonic ";
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const auto line = program.read_line(100ms);
    if (!line) continue;
    const auto at = line->find(marker);
    if (at == std::string::npos) continue;
    return Clock::time_point(
        std::chrono::microseconds(std::stoll(line->substr(at + marker.size()))));
  }
  return std::nullopt;
}

void program_key_down_to_first_chunk(benchmark::State& state) {
  BenchProgram* const desktop = brisel::bench::started_or_skipped(state, bench_program());
  if (desktop == nullptr) return;
  RightControl key;
  OverlayMapWatch overlay;
  if (!key.open() || !overlay.open()) {
    state.SkipWithError("the display did not open");
    return;
  }
  drain(*desktop->program);
  std::vector<double> key_down;
  std::vector<double> overlay_mapped;
  for (auto _ : state) {
    overlay.clear();
    const auto pressed = key.press();
    const auto mapped = overlay.wait_for_map(5'000ms);
    const auto chunk = wait_for_first_chunk(*desktop->program, 5'000ms);
    // A whole dictation, so that the next press starts a new one.
    std::this_thread::sleep_for(300ms);
    key.release();
    const auto pasted = wait_for_paste_key(*desktop->field, 10'000ms);
    std::this_thread::sleep_for(700ms);
    if (!chunk || !pasted || !mapped) {
      state.SkipWithError("no overlay, no first chunk or no paste");
      return;
    }
    key_down.push_back(std::chrono::duration<double, std::milli>(*chunk - pressed).count());
    overlay_mapped.push_back(
        std::chrono::duration<double, std::milli>(*mapped - pressed - hold_threshold).count());
    state.SetIterationTime(key_down.back() / 1000.0);
    drain(*desktop->program);
  }
  brisel::bench::report_figures(state, "key_down", key_down);
  brisel::bench::report_figures(state, "overlay_mapped", overlay_mapped);
  state.SetLabel("overlay_mapped leaves out the 130 ms hold threshold");
}

void BM_ProgramKeyDownToFirstChunk(benchmark::State& state) {
  brisel::bench::run_or_fail(state, [&] { program_key_down_to_first_chunk(state); });
}
BENCHMARK(BM_ProgramKeyDownToFirstChunk)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

#if defined(BRISEL_SELECTION_PEER_APP)
// True once the clipboard offers an image as PNG again: the program has put the copied image back
// after its paste.
bool image_back_on_clipboard(brisel::platform::linux_x11::X11Clipboard& clipboard) {
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    const auto read = clipboard.read_contents(brisel::platform::Selection::clipboard,
                                              {1s, 10s, Clock::now() + 10s, 10s});
    if (read && *read && (*read)->targets.size() == 1 &&
        (*read)->targets.front().name == "image/png") {
      return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Key-up to the paste keystroke, as BM_ProgramKeyUpToPaste, while a GTK image viewer (started
// with `viewer_arguments` after its path) holds a large copied image, which it encodes as PNG
// when asked. Each dictation finds a fresh copy, and the next one starts once the image is back
// on the clipboard.
void key_up_with_image(benchmark::State& state, std::vector<std::string> viewer_arguments,
                       const char* label) {
  BenchProgram* const desktop = brisel::bench::started_or_skipped(state, bench_program());
  if (desktop == nullptr) return;
  viewer_arguments.insert(viewer_arguments.begin(), BRISEL_SELECTION_PEER_APP);
  brisel::platform::linux_x11::X11Clipboard clipboard;
  std::vector<double> key_up;
  for (auto _ : state) {
    brisel::test::ChildProcess viewer(viewer_arguments);
    (void)viewer.read_line(60s);  // the image
    if (viewer.read_line(60s) != "OWNED") {
      state.SkipWithError("the image viewer did not start");
      return;
    }
    if (!measure_key_up(state, *desktop, key_up)) return;
    if (!image_back_on_clipboard(clipboard)) {
      state.SkipWithError("the image did not come back");
      return;
    }
    drain(*desktop->program);
  }
  brisel::bench::report_figures(state, "key_up", key_up);
  state.SetLabel(label);
}

// A 4000x3000 photo: GTK takes about 1.4 s to encode it.
void BM_ProgramKeyUpToPasteWithPhoto(benchmark::State& state) {
  brisel::bench::run_or_fail(state, [&] {
    key_up_with_image(state, {"own-image", "CLIPBOARD", "4000", "3000", "photo"},
                      "leaves out the 30 ms paste wait");
  });
}
BENCHMARK(BM_ProgramKeyUpToPasteWithPhoto)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A 3840x2160 screenshot.
void BM_ProgramKeyUpToPasteWithScreenshot(benchmark::State& state) {
  brisel::bench::run_or_fail(state, [&] {
    key_up_with_image(state, {"own-image", "CLIPBOARD", "3840", "2160"},
                      "leaves out the 30 ms paste wait");
  });
}
BENCHMARK(BM_ProgramKeyUpToPasteWithScreenshot)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
#endif

// A full history: the 1,000 entries it keeps, one a minute back from now, the newest 40 with
// recordings of 5 s each, as a day of dictation leaves it.
void write_full_history(const std::filesystem::path& folder) {
  constexpr int entries = 1000;
  constexpr int recordings = 40;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::filesystem::create_directories(folder / "audio");
  std::vector<brisel::state::HistoryEntry> list;
  for (int i = 0; i < entries; ++i) {
    brisel::state::HistoryEntry entry;
    entry.id = brisel::support::new_uuid_v4();
    entry.text = "This is dictation number " + std::to_string(i) +
                 ", with a few more words in it as a real one has.";
    entry.rawText = "this is dictation number " + std::to_string(i);
    entry.createdAt = static_cast<std::uint64_t>(now - std::int64_t{i} * 60'000);
    entry.durationMs = 5'000;
    entry.words = 16;
    entry.inserted = true;
    entry.app = "Editor";
    entry.hasAudio = i < recordings;
    if (entry.hasAudio) {
      std::ofstream(folder / "audio" / (entry.id + ".wav"))
          << brisel::state::build_wav(std::string(160'000, '\x01'), 16'000);
    }
    list.push_back(std::move(entry));
  }
  std::ofstream(folder / "history.json")
      << brisel::state::write_history_file_json(list, brisel::state::Totals{});
}

// Key-up to the paste keystroke, as BM_ProgramKeyUpToPaste, with a full history: the program is
// started again on one, so that each dictation's save before its paste writes all of it. Runs
// last: the program keeps the full history from here on.
void BM_ProgramKeyUpToPasteWithFullHistory(benchmark::State& state) {
  BenchProgram* const desktop = brisel::bench::started_or_skipped(state, bench_program());
  if (desktop == nullptr) return;
  desktop->program.reset();
  write_full_history(desktop->data_folder());
  if (!desktop->start_program()) {
    state.SkipWithError("the program pasted nothing");
    return;
  }
  drain(*desktop->program);
  measure_key_ups(state, *desktop,
                  "1,000 history entries, 40 recordings; leaves out the 30 ms paste wait");
}
BENCHMARK(BM_ProgramKeyUpToPasteWithFullHistory)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace
#endif
