// The key-up latency of the real program under Xvfb: the right Control key, held through XTest,
// is let go, and the time until the paste keystroke reaches a GTK text field is taken, less the
// 30 ms the paste waits between writing the clipboard and pressing the keys. The program runs in
// a desktop session of its own (session bus, keyring, XDG folders), signed in through its
// secrets file, with a private sound server whose microphone is fed a tone, and the development
// service on the port the default build talks to; its speech sessions answer at once. A tray
// watcher serves the program's tray item, as on a desktop.
//
// The key-down figure of the real program (to the first audio chunk) is not taken here: the
// program reports nothing an outside observer can time the first chunk by.
#include <benchmark/benchmark.h>

#include "support_code/xvfb_server.hpp"
// After the harness: Xlib defines short names (None, Status).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_parts.hpp"
#include "figures.hpp"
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
constexpr std::uint16_t program_service_port = 47801;  // the default build's service origin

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

void write_secrets(const std::filesystem::path& data_home, const std::string& token) {
  const auto folder = data_home / "com.parlwise.brisel";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "secrets.json") << R"({"accessToken":")" << token << R"("})";
}

void BM_ProgramKeyUpToPaste(benchmark::State& state) {
  using brisel::test::PulseDaemon;
  using brisel::test::SessionKeyring;
  using brisel::test::XvfbServer;
  if (!XvfbServer::available() || !PulseDaemon::binary_available() ||
      !SessionKeyring::available()) {
    state.SkipWithError("Xvfb, pulseaudio, dbus-daemon and gnome-keyring-daemon are needed");
    return;
  }
  const XvfbServer x_server;
  ::setenv("DISPLAY", x_server.display().c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  const SessionKeyring session;
  // A desktop's tray watcher on the session bus: the program shows its tray item there.
  brisel::test::ChildProcess tray_watcher({BRISEL_DESKTOP_PROBE, "watch"});
  PulseDaemon pulse;
  if (!x_server.running() || !brisel::bench::use_pipe_microphone(pulse)) {
    state.SkipWithError("the X server or the sound server did not start");
    return;
  }
  const brisel::test::ToneWriter tone(pulse.pipe_path("mic"), 16'000, 1, 440.0, 0.2);
  std::optional<brisel::test::DevService> service;
  try {
    service.emplace(std::vector<std::string>{"--port", std::to_string(program_service_port)});
  } catch (const std::exception&) {
    state.SkipWithError("port 47801 is taken: another development service runs");
    return;
  }
  service->choose_speech(brisel::test::instant_speech());
  write_secrets(session.data_home(), service->issue_token());

  brisel::test::ChildProcess field({BRISEL_TEXT_FIELD_APP});
  if (!brisel::bench::focus_text_field(field)) {
    state.SkipWithError("the text field did not start");
    return;
  }
  brisel::test::ChildProcess program({BRISEL_PROGRAM});
  // The first dictation also waits for the program's start-up: its key listener and pages.
  std::optional<Clock::duration> warm_up;
  for (int attempt = 0; attempt < 10 && !warm_up; ++attempt) {
    warm_up = dictate_once(*service, field, 3'000ms);
  }
  if (!warm_up) {
    state.SkipWithError("the program pasted nothing");
    return;
  }
  std::vector<double> key_up;
  for (auto _ : state) {
    const auto latency = dictate_once(*service, field, 10'000ms);
    if (!latency) {
      state.SkipWithError("no paste within 10 s");
      return;
    }
    key_up.push_back(
        std::chrono::duration<double, std::milli>(*latency - paste_settle_wait).count());
    state.SetIterationTime(key_up.back() / 1000.0);
  }
  brisel::bench::report_figures(state, "key_up", key_up);
}
BENCHMARK(BM_ProgramKeyUpToPaste)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
#endif
