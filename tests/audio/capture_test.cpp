/*
 * Runs start_capture against a fake audio host and checks the choice of device, the output format,
 * the error texts and the release of resources. The fixture makes a channel, gives its sender to
 * the capture and keeps the receiver; the fake host then plays the device by delivering buffers or
 * reporting errors. A live stream count of zero together with a closed channel shows that a
 * capture has left nothing behind. Two tests call start_capture themselves, one for a host that
 * throws and one for a start that outlasts its time limit.
 */
#include "audio/capture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "fakes/fake_audio_host.hpp"

namespace brisel::audio {
namespace {

using audio_host::BuildStreamError;
using audio_host::DefaultStreamConfigError;
using audio_host::InputConfig;
using audio_host::SampleBuffer;
using audio_host::SampleFormat;
using test::FakeAudioHost;
using test::FakeInputDevice;

constexpr InputConfig kStereo48k{2, 48'000, 480, 480, SampleFormat::F32};

class CaptureTest : public testing::Test {
 protected:
  // Both devices have the same format, so a test can tell them apart by id and name alone. The
  // host can be used here already because member initializers run before the constructor's body.
  CaptureTest() {
    host->devices = {FakeInputDevice{1, "Built-in Microphone", true, kStereo48k, {}},
                     FakeInputDevice{2, "USB Headset", true, kStereo48k, {}}};
    host->default_device = 1;
  }

  // Replaces the receiver of an earlier start, so a test that starts twice reads from the latest
  // capture. The receiver is stored before the start, which lets a test check after a failure that
  // the channel was closed.
  std::expected<CaptureHandle, std::string> start(std::optional<std::string> name) {
    auto [sender, rx] = runtime::make_channel<AudioChunk>();
    receiver.emplace(std::move(rx));
    return start_capture(host, std::move(name), std::move(sender));
  }

  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::optional<runtime::Receiver<AudioChunk>> receiver;
};

TEST_F(CaptureTest, OpensTheDefaultDeviceAtItsOwnFormatOnTheAudioThread) {
  auto capture = start(std::nullopt);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->device_name(), "Built-in Microphone");
  // This is the rate of the chunks handed out; the device itself is asked for its own 48,000
  // below.
  EXPECT_EQ(capture->sample_rate(), 16'000U);
  EXPECT_FALSE(capture->fallback());
  EXPECT_TRUE(host->last_opened()->is_default);
  EXPECT_EQ(host->last_request()->sample_rate, 48'000U);
  EXPECT_EQ(host->last_request()->channels, 2);
  // The stream is built on the capture's own named thread, not on the thread that called start.
  EXPECT_EQ(host->builder_thread_name(), "brisel-audio");

  const std::vector<float> buffer(960, 0.2F);
  ASSERT_TRUE(host->deliver(SampleBuffer{std::span<const float>(buffer)}));
  const auto chunk = receiver->try_receive();
  ASSERT_TRUE(chunk);
  // 960 floats in stereo are 480 frames, 10 ms, which become 160 samples at 16 kHz and 320 bytes.
  EXPECT_EQ(chunk->size(), 320U);
  EXPECT_EQ(capture->cells()->samples.load(), 160U);
}

TEST_F(CaptureTest, StoppingReleasesTheStreamAndClosesTheAudioChannel) {
  auto capture = start(std::nullopt);
  ASSERT_TRUE(capture);
  EXPECT_EQ(host->live_streams(), 1);
  const std::vector<float> buffer(960, 0.2F);
  host->deliver(SampleBuffer{std::span<const float>(buffer)});
  capture->stop();
  EXPECT_EQ(host->live_streams(), 0);
  // A false result means that no stream was there to take the buffer, so the recording below still
  // holds the first buffer's 320 bytes and no more.
  EXPECT_FALSE(host->deliver(SampleBuffer{std::span<const float>(buffer)}));
  EXPECT_TRUE(receiver->try_receive().has_value());  // what was sent stays readable
  // The channel closes when its last sender is gone, so this shows that the capture has let go of
  // its own.
  EXPECT_TRUE(receiver->is_closed());
  // The cells outlive the stream; stopping twice is harmless.
  EXPECT_EQ(capture->cells()->take_recording().size(), 320U);
  capture->stop();
}

// Matching is case-sensitive: "usb headset" opens the default device. The fallback flag tells a
// name that was not found from no name at all, since both open device 1 but just the first sets
// it.
TEST_F(CaptureTest, ChoosesADeviceByExactNameAndFallsBackOtherwise) {
  struct Case {
    std::optional<std::string> name;
    audio_host::DeviceId opened;
    bool is_default;
    bool fallback;
    std::string device_name;
  };
  const Case cases[] = {
      {"USB Headset", 2, false, false, "USB Headset"},
      {"usb headset", 1, true, true, "Built-in Microphone"},
      {"Nothing Like It", 1, true, true, "Built-in Microphone"},
      {std::nullopt, 1, true, false, "Built-in Microphone"},
  };
  for (const auto& c : cases) {
    auto capture = start(c.name);
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_EQ(host->last_opened()->id, c.opened) << c.name.value_or("<default>");
    EXPECT_EQ(host->last_opened()->is_default, c.is_default);
    EXPECT_EQ(capture->fallback(), c.fallback);
    EXPECT_EQ(capture->device_name(), c.device_name);
  }
}

TEST_F(CaptureTest, SkipsDevicesWithoutInputOrNameWhenMatchingAndFallsBackOnAFailedList) {
  // A namesake without input goes to the front of the list, so a search that stopped at the first
  // equal name would open device 3. The default is kept by id and is not affected by the
  // insertion.
  host->devices.insert(host->devices.begin(), FakeInputDevice{3, "USB Headset", false, {}, {}});
  auto capture = start("USB Headset");
  ASSERT_TRUE(capture);
  EXPECT_EQ(host->last_opened()->id, 2U);
  capture->stop();

  // A list that cannot be read is treated like a name that was not found: the start succeeds on
  // the default device and reports a fallback.
  host->list_fails = true;
  capture = start("USB Headset");
  ASSERT_TRUE(capture);
  EXPECT_EQ(host->last_opened()->id, 1U);
  EXPECT_TRUE(capture->fallback());
}

TEST_F(CaptureTest, CallsADeviceWithoutANameMicrophone) {
  host->devices[0].name.reset();
  auto capture = start(std::nullopt);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->device_name(), "Microphone");
}

// A low rate is passed on, not raised to 16 kHz: 80 samples at 8 kHz are 10 ms and leave as 160
// bytes. Whoever uses the chunks must therefore go by sample_rate() and not assume 16,000.
TEST_F(CaptureTest, DeliversAtTheDeviceRateWhenItIsAtMost16k) {
  host->devices[0].config = InputConfig{1, 8'000, 80, 80, SampleFormat::I16};
  auto capture = start(std::nullopt);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->sample_rate(), 8'000U);
  const std::vector<std::int16_t> buffer(80, 1000);
  host->deliver(SampleBuffer{std::span<const std::int16_t>(buffer)});
  EXPECT_EQ(receiver->try_receive()->size(), 160U);
}

TEST_F(CaptureTest, FailsWithTheLocalizedTextOfEachStartFailure) {
  using DK = DefaultStreamConfigError::Kind;
  using BK = BuildStreamError::Kind;
  // A row fails at one of two stages: reading the device's format, or building the stream with it.
  // An unplugged device gives the same sentence at both. In the I24 row the format is read without
  // error but cannot be captured, so its name becomes the detail.
  struct Case {
    std::expected<InputConfig, DefaultStreamConfigError> config;
    std::optional<BuildStreamError> build_error;
    std::string text;
  };
  const Case cases[] = {
      {std::unexpected(DefaultStreamConfigError{DK::DeviceNotAvailable, {}}),
       {},
       "“Built-in Microphone” isn't available. It may be unplugged or in use by another app."},
      {std::unexpected(DefaultStreamConfigError{DK::StreamTypeNotSupported, {}}),
       {},
       "Could not read the microphone format: The requested stream type is not supported by "
       "the device."},
      {std::unexpected(DefaultStreamConfigError{DK::BackendSpecific, "Connection refused"}),
       {},
       "Could not read the microphone format: A backend-specific error has occurred: "
       "Connection refused"},
      {InputConfig{2, 48'000, 480, 480, SampleFormat::I24},
       {},
       "Could not read the microphone format: I24"},
      {kStereo48k, BuildStreamError{BK::DeviceNotAvailable, {}},
       "“Built-in Microphone” isn't available. It may be unplugged or in use by another app."},
      {kStereo48k, BuildStreamError{BK::StreamConfigNotSupported, {}},
       "Could not open the microphone: The requested stream configuration is not supported by "
       "the device."},
  };
  for (const auto& c : cases) {
    // Both settings are written in every round, so that no failure is carried over from the row
    // before.
    host->devices[0].config = c.config;
    host->devices[0].build_error = c.build_error;
    auto capture = start(std::nullopt);
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(), c.text);
    EXPECT_EQ(host->live_streams(), 0);
    EXPECT_TRUE(receiver->is_closed());
  }
}

// A device layer that throws where the fake host answers: the exception must end that one
// start, with a capture failure, and never the program.
class ThrowingHost final : public audio_host::AudioHost {
 public:
  std::expected<std::vector<audio_host::DeviceId>, std::string> audio_device_ids() override {
    return std::vector<audio_host::DeviceId>{1};
  }
  std::expected<std::string, std::string> input_device_name(audio_host::DeviceId) override {
    return "Built-in Microphone";
  }
  std::vector<audio_host::SupportedInputConfig> supported_input_configs(
      audio_host::DeviceId) override {
    return {};
  }
  std::optional<audio_host::DeviceId> default_input_device() override { return 1; }
  std::expected<InputConfig, DefaultStreamConfigError> default_input_config(
      const audio_host::Device&) override {
    return kStereo48k;
  }
  std::expected<std::unique_ptr<audio_host::InputStream>, BuildStreamError> build_input_stream(
      const audio_host::Device&, const audio_host::StreamRequest&, audio_host::DataCallback,
      audio_host::ErrorCallback) override {
    // The calls before this one answer normally, so the start gets as far as the capture thread's
    // work before it fails.
    throw std::runtime_error("the sound server went away");
  }
};

TEST_F(CaptureTest, AnExceptionOnTheCaptureThreadIsThatStartsFailure) {
  auto [sender, rx] = runtime::make_channel<AudioChunk>();
  testing::internal::CaptureStderr();
  auto capture = start_capture(std::make_shared<ThrowingHost>(), std::nullopt, std::move(sender));
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "Could not start the microphone: the sound server went away");
  EXPECT_NE(log.find("audio capture failed: the sound server went away"), std::string::npos);
  // Checked without waiting, so the thread must have dropped its sender by the time start_capture
  // returns the failure.
  EXPECT_TRUE(rx.is_closed()) << "the thread has let go of the audio channel";
}

// The fake host still lists two devices here. An unmatched name leads to the default device alone,
// and no other one is picked in its place.
TEST_F(CaptureTest, FailsWithNoMicWhenThereIsNoDefaultDevice) {
  host->default_device.reset();
  auto capture = start("Nothing Like It");
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "No microphone found. Connect one and try again.");
}

TEST_F(CaptureTest, ALateStartTimesOutAndTheLateStreamIsReleasedAtOnce) {
  // The build takes 2000 ms against a limit of 100 ms. The 1.9 s between them leave room for the
  // check that no stream has been built yet when the start gives up.
  host->build_delay = std::chrono::milliseconds(2000);
  auto [sender, rx] = runtime::make_channel<AudioChunk>();
  auto capture =
      start_capture(host, std::nullopt, std::move(sender), std::chrono::milliseconds(100));
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "The microphone did not start in time.");
  // The start gave up without waiting for the slow thread: its stream is not built yet.
  EXPECT_EQ(host->streams_built(), 0);
  // The thread goes on, builds its stream, finds nobody waiting and releases it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Both conditions are needed: before the build there are no live streams either, so a count of
  // zero proves the release only once a stream has been built.
  while (host->streams_built() == 0 || host->live_streams() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The sender may go a moment after the stream, so the channel is polled separately, under the
  // same deadline.
  while (!rx.is_closed()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A lost device is only flagged and logged; the capture does not end by itself, and its owner
// still has to stop it.
TEST_F(CaptureTest, ADeviceLostWhileRunningSetsTheFlagAndTheCaptureStillStops) {
  auto capture = start("USB Headset");
  ASSERT_TRUE(capture);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(host->report_error(
      audio_host::StreamError{audio_host::StreamError::Kind::DeviceNotAvailable, {}}));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[brisel] audio stream error: The requested device is no longer"),
            std::string::npos);
  EXPECT_TRUE(capture->cells()->device_lost.load());
  capture->stop();
  EXPECT_EQ(host->live_streams(), 0);
}

TEST_F(CaptureTest, DestroyingTheHandleRightAfterTheStartStopsEverything) {
  {
    auto capture = start(std::nullopt);
    ASSERT_TRUE(capture);
  }
  // The handle was destroyed without a call to stop(). Nothing is polled here, so its destructor
  // must not return before the stream and the sender are gone.
  EXPECT_EQ(host->live_streams(), 0);
  EXPECT_TRUE(receiver->is_closed());
}

}  // namespace
}  // namespace brisel::audio
