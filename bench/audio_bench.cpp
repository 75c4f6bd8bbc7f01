#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "audio/capture.hpp"
#include "audio/capture_callback.hpp"
#include "audio/output_mute.hpp"
#include "audio_host/pulse/pulse_audio_host.hpp"
#include "audio_host/pulse/pulse_output_mixer.hpp"
#include "failure.hpp"
#include "support_code/pulse_daemon.hpp"

namespace {

using brisel::audio::AudioChunk;

// The input callback's work for one 10 ms buffer of a 48 kHz stereo float device: mix, box
// resampling to 16 kHz, level, recording append and the send on the audio channel.
void BM_CaptureCallback48kStereo10ms(benchmark::State& state) {
  auto cells = std::make_shared<brisel::audio::CaptureCells>();
  auto [sender, receiver] = brisel::runtime::make_channel<AudioChunk>();
  brisel::audio::CaptureCallback callback(brisel::audio::SampleProcessor(48'000, 2), cells,
                                          std::move(sender));
  std::vector<float> buffer(960);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = 0.3F * std::sin(static_cast<float>(i) * 0.13F);
  }
  const brisel::audio_host::SampleBuffer samples{std::span<const float>(buffer)};
  std::size_t iteration = 0;
  for (auto _ : state) {
    callback(samples);
    benchmark::DoNotOptimize(receiver.try_receive());
    if (++iteration % 10'000 == 0) {
      static_cast<void>(
          cells->take_recording());  // keep the recording below its cap, as a real recording is
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CaptureCallback48kStereo10ms);

// From `start_capture` to the first chunk on the audio channel, against a private sound server
// with a 48 kHz stereo source that is fed a tone.
void start_capture_to_first_chunk(benchmark::State& state) {
  if (!brisel::test::PulseDaemon::binary_available()) {
    state.SkipWithError("pulseaudio is not installed");
    return;
  }
  brisel::test::PulseDaemon daemon;
  if (!daemon.error().empty() || !daemon.add_pipe_source("mic", "Bench Mic", 48'000, 2) ||
      daemon.pactl({"set-default-source", "mic"}).status != 0) {
    state.SkipWithError("the sound server did not start");
    return;
  }
  daemon.use_in_this_process();
  const brisel::test::ToneWriter tone(daemon.pipe_path("mic"), 48'000, 2, 440.0, 0.2);
  auto host = std::make_shared<brisel::audio_host::pulse::PulseAudioHost>();
  for (auto _ : state) {
    auto [sender, receiver] = brisel::runtime::make_channel<AudioChunk>();
    const auto started = std::chrono::steady_clock::now();
    auto capture = brisel::audio::start_capture(host, std::nullopt, std::move(sender));
    if (!capture) {
      state.SkipWithError(capture.error().c_str());
      return;
    }
    const auto chunk = receiver.receive_for(std::chrono::seconds(5));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!chunk) {
      state.SkipWithError("no audio within 5 s");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    capture->stop();
  }
}

void BM_StartCaptureToFirstChunk(benchmark::State& state) {
  brisel::bench::run_or_fail(state, [&] { start_capture_to_first_chunk(state); });
}
BENCHMARK(BM_StartCaptureToFirstChunk)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A dictation's mute of the output and its restore, against a private sound server: what a short
// dictation's end waits for (the mute, its record and its watch of the user's own unmute).
void mute_and_restore_output(benchmark::State& state) {
  if (!brisel::test::PulseDaemon::binary_available()) {
    state.SkipWithError("pulseaudio is not installed");
    return;
  }
  brisel::test::PulseDaemon daemon;
  if (!daemon.error().empty()) {
    state.SkipWithError("the sound server did not start");
    return;
  }
  daemon.use_in_this_process();
  brisel::audio::OutputMute mute(std::make_shared<brisel::audio_host::pulse::PulseOutputMixer>(),
                                 std::chrono::milliseconds(0), daemon.dir() / "output-mute");
  for (auto _ : state) {
    mute.mute_output(mute.request_mute());
    mute.restore_output_audio();
  }
}

void BM_MuteAndRestoreOutput(benchmark::State& state) {
  brisel::bench::run_or_fail(state, [&] { mute_and_restore_output(state); });
}
BENCHMARK(BM_MuteAndRestoreOutput)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
