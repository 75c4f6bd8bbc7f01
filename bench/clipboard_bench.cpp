// The paste with restore and the selection capture on the X11 layer under Xvfb, while another
// program holds the clipboard and never answers anyone: the whole call, waits included. A GTK
// text field has the focus and receives the paste; the field is selected nothing, so the capture
// polls its full time. For comparison, the same paste while a program that answers holds text,
// and while a GTK program holds a 4000x3000 image, which it encodes as PNG when asked.
#include <benchmark/benchmark.h>

#include "support_code/xvfb_server.hpp"
// After the harness: Xlib defines short names (None, Status).
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "desktop_parts.hpp"
#include "failure.hpp"
#include "figures.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_frontmost_app.hpp"
#include "platform/linux/x11_keystrokes.hpp"
#include "support_code/child_process.hpp"
#include "support_code/stuck_clipboard.hpp"
#include "text/insertion.hpp"
#include "text/selection.hpp"

#if defined(BRISEL_TEXT_FIELD_APP)
namespace {

using Clock = std::chrono::steady_clock;
namespace x11 = brisel::platform::linux_x11;

// An X server with the text field focused, and the X11 parts a paste goes through.
struct ClipboardDesk {
  ClipboardDesk() {
    if (!brisel::test::XvfbServer::available()) {
      error = "Xvfb is needed";
      return;
    }
    server.emplace();
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    field.emplace(std::vector<std::string>{BRISEL_TEXT_FIELD_APP});
    if (!server->running() || !brisel::bench::focus_text_field(*field)) {
      error = "the X server or the text field did not start";
      return;
    }
    clipboard.emplace();
    keys.emplace();
    frontmost.emplace();
  }

  brisel::text::TextIo io() {
    return brisel::text::TextIo{*clipboard, *keys, *frontmost, [] { return true; },
                                brisel::text::sleep_for};
  }

  std::string error;
  std::optional<brisel::test::XvfbServer> server;
  std::optional<brisel::test::ChildProcess> field;
  std::optional<x11::X11Clipboard> clipboard;
  std::optional<x11::X11Keystrokes> keys;
  std::optional<x11::X11FrontmostApp> frontmost;
};

ClipboardDesk& desk() {
  static ClipboardDesk desk;
  return desk;
}

// Times one `call` on the desk's text input and output, added to `took` as the iteration's time.
template <class Call>
void time_call(benchmark::State& state, ClipboardDesk& d, Call& call, std::vector<double>& took) {
  auto io = d.io();
  const auto started = Clock::now();
  call(io);
  took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  state.SetIterationTime(took.back() / 1000.0);
}

// The paste of a dictation's text, which gives the clipboard's contents back after it.
void paste_restoring(brisel::text::TextIo& io) {
  (void)brisel::text::paste_text(io, "pasted", true);
}

// Times `call` once per iteration, with a fresh silent owner holding the clipboard (or, with
// `answering`, a program that holds text and answers).
template <class Call>
void time_calls(benchmark::State& state, bool answering, const char* figure, Call& call) {
  ClipboardDesk* const d = brisel::bench::started_or_skipped(state, desk());
  if (d == nullptr) return;
  std::vector<double> took;
  for (auto _ : state) {
    std::optional<brisel::test::StuckClipboardOwner> silent;
    std::optional<x11::X11Clipboard> other;
    if (answering) {
      other.emplace();
      (void)other->write_text("held by another program");
    } else {
      silent.emplace();
    }
    time_call(state, *d, call, took);
  }
  brisel::bench::report_figures(state, figure, took);
}

// The same, failing the benchmark with the reason when a harness cannot start.
template <class Call>
void time_with_owner(benchmark::State& state, bool answering, const char* figure, Call call) {
  brisel::bench::run_or_fail(state, [&] { time_calls(state, answering, figure, call); });
}

void BM_PasteRestoringWithSilentOwner(benchmark::State& state) {
  time_with_owner(state, false, "paste", paste_restoring);
}
BENCHMARK(BM_PasteRestoringWithSilentOwner)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_CaptureWithSilentOwner(benchmark::State& state) {
  time_with_owner(state, false, "capture",
                  [](brisel::text::TextIo& io) { (void)brisel::text::capture_selection(io); });
}
BENCHMARK(BM_CaptureWithSilentOwner)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PasteRestoringWithAnsweringOwner(benchmark::State& state) {
  time_with_owner(state, true, "paste", paste_restoring);
}
BENCHMARK(BM_PasteRestoringWithAnsweringOwner)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

#if defined(BRISEL_SELECTION_PEER_APP)
void paste_restoring_with_large_image_owner(benchmark::State& state) {
  ClipboardDesk* const d = brisel::bench::started_or_skipped(state, desk());
  if (d == nullptr) return;
  std::vector<double> took;
  for (auto _ : state) {
    brisel::test::ChildProcess viewer(
        {BRISEL_SELECTION_PEER_APP, "own-image", "CLIPBOARD", "4000", "3000"});
    (void)viewer.read_line(std::chrono::seconds(10));  // the image
    if (viewer.read_line(std::chrono::seconds(10)) != "OWNED") {
      state.SkipWithError("the image owner did not start");
      return;
    }
    time_call(state, *d, paste_restoring, took);
    // Timed only while the image comes back: one that was dropped makes the figure meaningless.
    const auto kept = d->clipboard->read_contents(
        brisel::platform::Selection::clipboard,
        {std::chrono::seconds(1), std::chrono::seconds(1), Clock::now() + std::chrono::seconds(1)});
    if (!kept || !*kept || (*kept)->targets.front().name != "image/png") {
      state.SkipWithError("the image was not kept");
      return;
    }
  }
  brisel::bench::report_figures(state, "paste", took);
}

void BM_PasteRestoringWithLargeImageOwner(benchmark::State& state) {
  brisel::bench::run_or_fail(state, [&] { paste_restoring_with_large_image_owner(state); });
}
BENCHMARK(BM_PasteRestoringWithLargeImageOwner)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
#endif

}  // namespace
#endif
