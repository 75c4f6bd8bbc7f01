/*
 * Runs the PulseAudio capture host against a test daemon whose microphones are pipe sources that
 * the tests add, feed with tones and unload. The fixture starts the daemon, points the process at
 * it, adds a default microphone and then makes the host. A capture sends its chunks through a
 * channel to the fixture's receiver, where the helpers collect them and turn their bytes into
 * samples. Losing a source shows in the capture's device_lost flag, while the end of a recording
 * shows as a closed channel. The last test needs no daemon and uses a socket path where nothing
 * listens.
 */
#include "audio_host/pulse/pulse_audio_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/capture.hpp"
#include "audio/input_devices.hpp"
#include "support_code/pulse_daemon.hpp"

namespace brisel::audio_host::pulse {
namespace {

using namespace std::chrono_literals;
using audio::AudioChunk;
using test::PulseDaemon;
using test::ToneWriter;

// Reads the bytes as little-endian 16-bit samples: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives
// 65535, which the cast turns into -1. The `i + 1` bound drops an odd last byte instead of reading
// past the chunk.
std::vector<std::int16_t> pcm_of(const std::vector<AudioChunk>& chunks) {
  std::vector<std::int16_t> samples;
  for (const auto& chunk : chunks) {
    for (std::size_t i = 0; i + 1 < chunk.size(); i += 2) {
      samples.push_back(static_cast<std::int16_t>(chunk[i] | (chunk[i + 1] << 8)));
    }
  }
  return samples;
}

// Receives chunks until `count` samples have arrived or the time is up.
std::vector<AudioChunk> receive_samples(runtime::Receiver<AudioChunk>& receiver, std::size_t count,
                                        std::chrono::milliseconds limit) {
  std::vector<AudioChunk> chunks;
  std::size_t samples = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The short receive lets the deadline be checked even while no audio comes, so the wait can
  // overrun `limit` by about 50 ms. Chunks are kept whole, so the result may hold more than
  // `count` samples; it holds fewer when the time runs out or the channel closes.
  while (samples < count && std::chrono::steady_clock::now() < deadline) {
    if (auto chunk = receiver.receive_for(50ms)) {
      samples += chunk->size() / 2;
      chunks.push_back(std::move(*chunk));
    } else if (receiver.is_closed()) {
      break;
    }
  }
  return chunks;
}

class PulseHostTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!PulseDaemon::binary_available()) {
      GTEST_SKIP() << "pulseaudio is not installed";
    }
    daemon.emplace();
    ASSERT_EQ(daemon->error(), "");
    // The process is pointed at the test daemon before the host is made, so that the host has no
    // chance to reach another server first.
    daemon->use_in_this_process();
    mic_module = daemon->add_pipe_source("mic", "Test Microphone", 48'000, 2);
    ASSERT_TRUE(mic_module);
    // Set explicitly, because the daemon also has its null sink's monitor as a source, and tests
    // that start without a name rely on getting this microphone.
    ASSERT_EQ(daemon->pactl({"set-default-source", "mic"}).status, 0);
    host = std::make_shared<PulseAudioHost>();
  }

  // An empty name asks for the default source. Each call replaces `receiver`, so a test that
  // starts a second capture can no longer read what the first one sent. The sender moves into the
  // capture, which leaves no copy here that could keep the channel open.
  std::expected<audio::CaptureHandle, std::string> start(std::optional<std::string> name) {
    auto [sender, rx] = runtime::make_channel<AudioChunk>();
    receiver.emplace(std::move(rx));
    return audio::start_capture(host, std::move(name), std::move(sender));
  }

  // Members are destroyed in reverse order, so the receiver and the host go before the daemon they
  // were used with.
  std::optional<PulseDaemon> daemon;
  std::optional<std::uint32_t> mic_module;
  std::shared_ptr<PulseAudioHost> host;
  std::optional<runtime::Receiver<AudioChunk>> receiver;
};

TEST_F(PulseHostTest, ListsSourcesWithoutMonitorsWithTheirNamesAndFormats) {
  ASSERT_TRUE(daemon->add_pipe_source("mono", "Mono Mic", 16'000, 1));
  EXPECT_EQ(audio::list_input_devices(*host),
            (std::vector<std::string>{"Test Microphone", "Mono Mic"}));
  const auto ids = host->audio_device_ids();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2U);

  const auto default_id = host->default_input_device();
  ASSERT_TRUE(default_id);
  // The fixture's microphone was added first, so it is at the front and the mono one at the back.
  EXPECT_EQ(*default_id, ids->front());
  const auto config = host->default_input_config(Device{*default_id, true});
  ASSERT_TRUE(config);
  EXPECT_EQ(config->sample_rate, 48'000U);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->format, SampleFormat::I16);
  const auto supported = host->supported_input_configs(ids->back());
  ASSERT_EQ(supported.size(), 1U);
  EXPECT_EQ(supported[0].channels, 1);
  EXPECT_EQ(supported[0].min_sample_rate, 16'000U);
}

TEST_F(PulseHostTest, RecordsAToneAt16kMonoWithTheExpectedLevel) {
  // A pipe carries bare samples without a header, so the tone must match the source's own format,
  // 48 kHz stereo. The conversion to 16 kHz mono is left to the capture.
  const ToneWriter tone(daemon->pipe_path("mic"), 48'000, 2, 1'000.0, 0.01);
  auto capture = start(std::nullopt);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->sample_rate(), 16'000U);
  EXPECT_EQ(capture->device_name(), "Test Microphone");
  EXPECT_FALSE(capture->fallback());

  // Enough for the checks below: 1,600 samples skipped plus 16,000 counted reach index 17,600, and
  // 18,000 samples end at index 17,999.
  const auto chunks = receive_samples(*receiver, 18'000, 5s);
  const auto samples = pcm_of(chunks);
  ASSERT_GE(samples.size(), 18'000U);
  // Skip the start, then count rising zero crossings over one second: 1 kHz.
  const std::size_t begin = 1'600;
  int crossings = 0;
  for (std::size_t i = begin + 1; i <= begin + 16'000; ++i) {
    // Zero belongs to the upper side, so a crossing that lands exactly on zero is counted once and
    // not twice.
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      ++crossings;
    }
  }
  EXPECT_NEAR(crossings, 1'000, 20);
  const auto peak = *std::max_element(samples.begin() + begin, samples.end());
  EXPECT_NEAR(peak, 327, 20);  // amplitude 0.01, barely softened by the box average
  // rms 0.01 / sqrt(2): -43 dBFS, a level of (55 - 43) / 45.
  const float expected_level = (20.0F * std::log10(0.01F / std::sqrt(2.0F)) + 55.0F) / 45.0F;
  // The expected level is about 0.27, and the tolerance of 0.02 is 0.9 dB on this scale of 45 dB.
  EXPECT_NEAR(capture->cells()->current_level(), expected_level, 0.02F);
  capture->stop();
  // Chunks may still be queued at the stop, so either a chunk or a closed channel is accepted
  // here. The queue is then emptied before the channel must be closed.
  EXPECT_TRUE(receiver->receive_for(1s) || receiver->is_closed());
  while (receiver->try_receive()) {
  }
  EXPECT_TRUE(receiver->is_closed());
}

TEST_F(PulseHostTest, ANamedSourceUnloadedMidRecordingReportsTheLossOnce) {
  const auto desk = daemon->add_pipe_source("desk", "Desk Mic", 44'100, 1);
  ASSERT_TRUE(desk);
  // Held by pointer so that the writer can be ended before the capture stops.
  auto tone = std::make_unique<ToneWriter>(daemon->pipe_path("desk"), 44'100, 1, 440.0, 0.2);
  auto capture = start("Desk Mic");
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->device_name(), "Desk Mic");
  EXPECT_FALSE(capture->fallback());
  // Audio has to flow before the source is unloaded, so that the loss hits a running stream and
  // not one still starting.
  ASSERT_FALSE(receive_samples(*receiver, 1'600, 5s).empty());

  testing::internal::CaptureStderr();
  ASSERT_TRUE(daemon->unload_module(*desk));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!capture->cells()->device_lost.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(capture->cells()->device_lost.load());
  // Gives a second report time to appear after the flag is set. The whole log is compared with one
  // line, so a repeated message fails the test.
  std::this_thread::sleep_for(300ms);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line =
      "[brisel] audio stream error: The requested device is no longer available. For example, "
      "it has been unplugged.\n";
  EXPECT_EQ(log, line);

  // No more audio once the device is gone; the stop still ends everything.
  while (receiver->try_receive()) {
  }
  EXPECT_FALSE(receiver->receive_for(200ms).has_value());
  tone.reset();
  capture->stop();
  EXPECT_TRUE(receiver->is_closed());
}

TEST_F(PulseHostTest, AnUnknownOrMiscasedNameFallsBackToTheDefault) {
  // The second name differs from the real one only in its capitals, which shows that names must
  // match exactly. Each capture ends with its pass of the loop, before the next start replaces the
  // receiver.
  for (const std::string name : {"No Such Microphone", "test microphone"}) {
    auto capture = start(name);
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_TRUE(capture->fallback()) << name;
    EXPECT_EQ(capture->device_name(), "Test Microphone");
  }
}

TEST_F(PulseHostTest, TheDefaultStreamFollowsTheServerDefaultAndReportsNothing) {
  ASSERT_TRUE(daemon->add_pipe_source("other", "Other Mic", 48'000, 2));
  auto capture = start(std::nullopt);
  ASSERT_TRUE(capture);
  ASSERT_EQ(daemon->pactl({"set-default-source", "other"}).status, 0);
  // Only the new default is fed, and only after the switch. The stream opened on the old default
  // must then deliver 8,000 samples, half a second at 16 kHz, without treating the move as a lost
  // device.
  const ToneWriter tone(daemon->pipe_path("other"), 48'000, 2, 1'000.0, 0.2);
  const auto chunks = receive_samples(*receiver, 8'000, 5s);
  std::size_t samples = 0;
  for (const auto& chunk : chunks) {
    samples += chunk.size() / 2;
  }
  EXPECT_GE(samples, 8'000U);
  EXPECT_FALSE(capture->cells()->device_lost.load());
}

// The sound server restarted (a desktop's "pulseaudio -k", an update of its server): a recording
// on the default source ends as a lost device does, and the next one finds the new server's
// devices and default, without a new host.
TEST_F(PulseHostTest, ARestartedSoundServerEndsTheRecordingAndServesTheNext) {
  {
    // The inner block ends the first capture and its tone before the server starts again, while
    // `host` lives on across both servers.
    const ToneWriter tone(daemon->pipe_path("mic"), 48'000, 2, 440.0, 0.2);
    auto capture = start(std::nullopt);
    ASSERT_TRUE(capture) << capture.error();
    ASSERT_FALSE(receive_samples(*receiver, 1'600, 5s).empty());
    daemon->stop();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!capture->cells()->device_lost.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(capture->cells()->device_lost.load()) << "the recording did not see the loss";
    capture->stop();
    while (receiver->try_receive()) {
    }
    EXPECT_TRUE(receiver->is_closed());
  }
  ASSERT_TRUE(daemon->start()) << daemon->error();
  ASSERT_TRUE(daemon->add_pipe_source("desk", "Desk Mic", 16'000, 1));
  ASSERT_EQ(daemon->pactl({"set-default-source", "desk"}).status, 0);
  // The first server's microphone was not added again, so finding its name here would mean that
  // the host kept an outdated list.
  EXPECT_EQ(audio::list_input_devices(*host), (std::vector<std::string>{"Desk Mic"}));
  const ToneWriter tone(daemon->pipe_path("desk"), 16'000, 1, 440.0, 0.2);
  auto capture = start(std::nullopt);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->device_name(), "Desk Mic");
  EXPECT_GE(pcm_of(receive_samples(*receiver, 1'600, 5s)).size(), 1'600U);
}

TEST_F(PulseHostTest, RefusesWhatItCannotOpen) {
  const auto id = host->default_input_device();
  ASSERT_TRUE(id);
  const Device device{*id, false};
  struct Case {
    StreamRequest request;
    BuildStreamError::Kind kind;
  };
  // Each request has one unusable field, the format, the channel count or the rate, so a refusal
  // can be traced to that field.
  const Case cases[] = {
      {{2, 48'000, SampleFormat::I24}, BuildStreamError::Kind::StreamConfigNotSupported},
      {{0, 48'000, SampleFormat::F32}, BuildStreamError::Kind::StreamConfigNotSupported},
      {{2, 0, SampleFormat::F32}, BuildStreamError::Kind::StreamConfigNotSupported},
  };
  for (const auto& c : cases) {
    const auto stream = host->build_input_stream(
        device, c.request, [](const SampleBuffer&) {}, [](const StreamError&) {});
    // error() may only be read when there is no stream, so this check has to end the test first.
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind, c.kind);
  }
  // An index far above those of the few sources here. The stream request used with it is one of
  // ordinary values, which leaves the missing device as the reason to refuse.
  const Device gone{*id + 1000, false};
  EXPECT_EQ(host->default_input_config(gone).error().kind,
            DefaultStreamConfigError::Kind::DeviceNotAvailable);
  EXPECT_EQ(host->build_input_stream(
                    gone, {2, 48'000, SampleFormat::F32}, [](const SampleBuffer&) {},
                    [](const StreamError&) {})
                .error()
                .kind,
            BuildStreamError::Kind::DeviceNotAvailable);
  EXPECT_FALSE(host->input_device_name(gone.id));
  EXPECT_TRUE(host->supported_input_configs(gone.id).empty());
}

TEST_F(PulseHostTest, NoSourceAtAllMeansNoMicrophone) {
  ASSERT_TRUE(daemon->unload_module(*mic_module));
  // Without a source the server's default is the null sink's monitor: not a microphone.
  EXPECT_TRUE(audio::list_input_devices(*host).empty());
  EXPECT_FALSE(host->default_input_device());
  // The start has to fail with a message for the user instead of quietly recording the monitor.
  const auto capture = start(std::nullopt);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "No microphone found. Connect one and try again.");
}

TEST(PulseHostWithoutServer, ListsNothingAndReportsNoMicrophone) {
  // A new folder holds neither a socket nor a cookie, so the connection fails whatever server the
  // machine runs. The variables are set before the host is made and stay set for the process; the
  // fixture points it at a daemon again in its own setup.
  test::TempDir dir;
  ::setenv("PULSE_SERVER", ("unix:" + (dir.path() / "missing").string()).c_str(), 1);
  ::setenv("PULSE_COOKIE", (dir.path() / "cookie").c_str(), 1);
  auto host = std::make_shared<PulseAudioHost>();
  EXPECT_TRUE(audio::list_input_devices(*host).empty());
  EXPECT_FALSE(host->default_input_device());
  auto [sender, receiver] = runtime::make_channel<AudioChunk>();
  // A name that is not found normally falls back to the default source. With no default either,
  // the caller gets the same error as for a start without a name.
  const auto capture = audio::start_capture(host, "Anything", std::move(sender));
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "No microphone found. Connect one and try again.");
}

}  // namespace
}  // namespace brisel::audio_host::pulse
