// The latency of a whole dictation in this process, on real parts: a private sound server whose
// microphone is a pipe fed a tone, the development service answering at once (a scripted speech
// session that gives its text at the end of the stream), an X server with a GTK text field that
// receives the paste, and the program's controller with its real audio, service and X11 code.
//
// Two figures, each the median and the worst of the runs:
// - hold_down: the key going down (HoldDown on the controller channel) to the first audio chunk
//   on the recording's audio channel;
// - hold_up: the key coming up (HoldUp) to the paste keystroke reaching the text field, less
//   the 30 ms the paste waits after writing the clipboard so that the receiving application
//   sees the new content. That wait is the only fixed one on this road: the 8 ms key hold comes
//   after the key press the field reports, and the clipboard restore after it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_host/pulse/pulse_audio_host.hpp"
#include "build_paths.hpp"
#include "desktop_parts.hpp"
#include "failure.hpp"
#include "figures.hpp"
#include "support_code/child_process.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/dictation_rig.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/xvfb_server.hpp"

#ifdef BRISEL_TEXT_FIELD_APP
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto paste_settle_wait = 30ms;

// The real sound host, noting when a stream's first buffer has been handed on (the capture
// callback sends it as one chunk on the audio channel before it returns).
class FirstChunkClock final : public brisel::audio_host::AudioHost {
 public:
  FirstChunkClock() : inner_(std::make_shared<brisel::audio_host::pulse::PulseAudioHost>()) {}

  std::expected<std::vector<brisel::audio_host::DeviceId>, std::string> audio_device_ids()
      override {
    return inner_->audio_device_ids();
  }
  std::expected<std::string, std::string> input_device_name(
      brisel::audio_host::DeviceId id) override {
    return inner_->input_device_name(id);
  }
  std::vector<brisel::audio_host::SupportedInputConfig> supported_input_configs(
      brisel::audio_host::DeviceId id) override {
    return inner_->supported_input_configs(id);
  }
  std::optional<brisel::audio_host::DeviceId> default_input_device() override {
    return inner_->default_input_device();
  }
  std::expected<brisel::audio_host::InputConfig, brisel::audio_host::DefaultStreamConfigError>
  default_input_config(const brisel::audio_host::Device& device) override {
    return inner_->default_input_config(device);
  }
  std::expected<std::unique_ptr<brisel::audio_host::InputStream>,
                brisel::audio_host::BuildStreamError>
  build_input_stream(const brisel::audio_host::Device& device,
                     const brisel::audio_host::StreamRequest& request,
                     brisel::audio_host::DataCallback on_data,
                     brisel::audio_host::ErrorCallback on_error) override {
    auto first = std::make_shared<bool>(true);
    auto timed = [this, first,
                  on_data = std::move(on_data)](const brisel::audio_host::SampleBuffer& samples) {
      on_data(samples);
      if (*first) {
        *first = false;
        note_first_chunk();
      }
    };
    return inner_->build_input_stream(device, request, std::move(timed), std::move(on_error));
  }

  void forget() {
    const std::lock_guard lock(mutex_);
    first_chunk_.reset();
  }
  std::optional<Clock::time_point> wait_for_first_chunk(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return first_chunk_.has_value(); });
    return first_chunk_;
  }

 private:
  void note_first_chunk() {
    const auto now = Clock::now();
    const std::lock_guard lock(mutex_);
    first_chunk_ = now;
    changed_.notify_all();
  }

  std::shared_ptr<brisel::audio_host::AudioHost> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> first_chunk_;
};

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

std::size_t history_size(brisel::test::InProcessDictation& dictation) {
  return dictation.app_state().history.with(
      [](brisel::state::HistoryStore& store) { return store.entries.size(); });
}

// Waits until the dictation has been booked: the controller is idle again.
bool wait_for_history(brisel::test::InProcessDictation& dictation, std::size_t size) {
  const auto deadline = Clock::now() + 10s;
  while (history_size(dictation) < size) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The time until the field reports the paste chord, or none.
std::optional<Clock::time_point> wait_for_paste_key(brisel::test::ChildProcess& field) {
  while (auto line = field.read_line(10'000ms)) {
    if (*line == "KEY ctrl+v") return Clock::now();
  }
  return std::nullopt;
}

void dictation_key_latency(benchmark::State& state) {
  using brisel::test::PulseDaemon;
  using brisel::test::XvfbServer;
  if (!XvfbServer::available() || !PulseDaemon::binary_available()) {
    state.SkipWithError("Xvfb and pulseaudio are needed");
    return;
  }
  const XvfbServer x_server;
  ::setenv("DISPLAY", x_server.display().c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  PulseDaemon pulse;
  if (!x_server.running() || !brisel::bench::use_pipe_microphone(pulse)) {
    state.SkipWithError("the X server or the sound server did not start");
    return;
  }
  const brisel::test::ToneWriter tone(pulse.pipe_path("mic"), 16'000, 1, 440.0, 0.2);
  const brisel::test::DevService service;
  service.choose_speech(brisel::test::instant_speech());
  brisel::test::ChildProcess field({BRISEL_TEXT_FIELD_APP});
  if (!brisel::bench::focus_text_field(field)) {
    state.SkipWithError("the text field did not start");
    return;
  }

  brisel::state::Settings settings;
  settings.playSounds = false;
  settings.autoLearn = false;
  auto host = std::make_shared<FirstChunkClock>();
  brisel::test::InProcessDictation dictation(service, host, settings);

  std::vector<double> hold_down;
  std::vector<double> hold_up;
  for (auto _ : state) {
    host->forget();
    const auto transcripts = dictation.shell().transcript_events();
    const auto pressed = Clock::now();
    dictation.send(brisel::controller::HoldDown{0});
    const auto chunk = host->wait_for_first_chunk(5'000ms);
    // Held past the hold threshold: the recording streams, then a little speech goes out.
    if (!chunk || !dictation.shell().wait_for_transcript_events(transcripts, 5'000ms)) {
      state.SkipWithError("the recording did not start");
      return;
    }
    std::this_thread::sleep_for(300ms);
    const auto released = Clock::now();
    dictation.send(brisel::controller::HoldUp{});
    const auto pasted = wait_for_paste_key(field);
    if (!pasted || !wait_for_history(dictation, hold_up.size() + 1)) {
      state.SkipWithError("no paste within 10 s");
      return;
    }
    hold_down.push_back(milliseconds(*chunk - pressed));
    hold_up.push_back(milliseconds(*pasted - released - paste_settle_wait));
    // The reported time is the release's own overhead; both figures are in the counters.
    state.SetIterationTime(hold_up.back() / 1000.0);
  }
  brisel::bench::report_figures(state, "hold_down", hold_down);
  brisel::bench::report_figures(state, "hold_up", hold_up);
  state.SetLabel("hold_up leaves out the 30 ms paste wait");
}

void BM_DictationKeyLatency(benchmark::State& state) {
  brisel::bench::run_or_fail(state, [&] { dictation_key_latency(state); });
}
BENCHMARK(BM_DictationKeyLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
#endif
