/*
 * Feeds sample buffers straight into a CaptureCallback and checks what comes out: chunks on the
 * channel, the level, peak, sample count and recording in the shared cells, and lines on stderr.
 * No device or audio thread takes part. The callback runs on the test's own thread, so results can
 * be read as soon as a feed returns.
 */
#include "audio/capture_callback.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace brisel::audio {
namespace {

using audio_host::SampleBuffer;

// The receiver and the callback sit in optionals because they come from one channel that is made
// in the constructor's body. This also lets a test destroy the receiver alone to close the
// channel.
struct Rig {
  std::shared_ptr<CaptureCells> cells = std::make_shared<CaptureCells>();
  std::optional<runtime::Receiver<AudioChunk>> receiver;
  std::optional<CaptureCallback> callback;

  explicit Rig(std::uint32_t rate = 16'000, std::uint16_t channels = 1) {
    auto [sender, rx] = runtime::make_channel<AudioChunk>();
    receiver.emplace(std::move(rx));
    callback.emplace(SampleProcessor(rate, channels), cells, std::move(sender));
  }
  void feed(const std::vector<float>& samples) {
    (*callback)(SampleBuffer{std::span<const float>(samples)});
  }
};

TEST(CaptureCallback, SendsOneChunkPerBufferAndKeepsItForTheRecording) {
  Rig rig(48'000, 2);
  rig.feed(std::vector<float>(960, 0.1F));
  rig.feed(std::vector<float>(960, 0.1F));
  const auto first = rig.receiver->try_receive();
  const auto second = rig.receiver->try_receive();
  ASSERT_TRUE(first && second);
  // 960 floats in stereo are 480 frames, or 10 ms at 48 kHz. At 16 kHz that makes 160 samples of
  // two bytes, so 320 bytes a chunk; the two buffers add up to 320 samples and 640 bytes.
  EXPECT_EQ(first->size(), 320U);
  EXPECT_EQ(rig.cells->samples.load(), 320U);
  EXPECT_EQ(rig.cells->take_recording().size(), 640U);
}

TEST(CaptureCallback, SendsNothingForABufferWithoutOutputAndLeavesTheLevelAlone) {
  Rig rig(48'000, 1);
  // Three frames at 48 kHz make one output sample at 16 kHz, so this buffer sends the one chunk
  // expected below.
  rig.feed({0.9F, 0.9F, 0.9F});
  const auto level = rig.cells->current_level();
  rig.feed({});
  rig.feed({0.9F});  // one frame: no complete output sample
  EXPECT_EQ(rig.cells->current_level(), level);
  ASSERT_TRUE(rig.receiver->try_receive().has_value());
  EXPECT_FALSE(rig.receiver->try_receive().has_value());
}

TEST(CaptureCallback, LevelFollowsTheLatestBufferWhileThePeakNeverFalls) {
  Rig rig;
  rig.feed(std::vector<float>(160, 0.01F));
  const float quiet = rig.cells->current_level();
  rig.feed(std::vector<float>(160, 0.5F));
  rig.feed(std::vector<float>(160, 0.0F));
  EXPECT_EQ(rig.cells->current_level(), 0.0F);
  EXPECT_EQ(rig.cells->current_peak(), 1.0F);
  rig.feed(std::vector<float>(160, 0.01F));
  // Exact equality is meant: the level comes from the latest buffer alone, with no smoothing left
  // over from the louder one.
  EXPECT_EQ(rig.cells->current_level(), quiet);
  EXPECT_EQ(rig.cells->current_peak(), 1.0F);
}

// Comparisons with NaN are false, so a NaN stored as the peak could block later updates. The
// second, quiet buffer shows that the peak can still rise.
TEST(CaptureCallback, NanInputNeverSticksInThePeak) {
  Rig rig;
  rig.feed(std::vector<float>(160, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(rig.cells->current_peak(), 0.0F);
  rig.feed(std::vector<float>(160, 0.01F));
  EXPECT_GT(rig.cells->current_peak(), 0.0F);
  EXPECT_LT(rig.cells->current_peak(), 1.0F);
}

TEST(CaptureCallback, AClosedChannelDropsChunksButTheRecordingGoesOn) {
  Rig rig;
  rig.receiver.reset();
  rig.feed(std::vector<float>(160, 0.1F));
  EXPECT_EQ(rig.cells->take_recording().size(), 320U);
}

// The cap is 38,400,000 bytes, 20 minutes at 16 kHz with two bytes a sample. 38,399,000 + 1,100
// would pass it, so that chunk is dropped whole, not cut. 900 more still fit, another 100 land
// exactly on the cap, and from there even 2 bytes are refused.
TEST(CaptureCells, RecordingStopsAtTheCapButAShorterChunkStillFits) {
  CaptureCells cells;
  cells.recording.assign(38'399'000, 0);
  cells.append_to_recording(AudioChunk(1'100, 1));
  EXPECT_EQ(cells.recording.size(), 38'399'000U);
  cells.append_to_recording(AudioChunk(900, 1));
  EXPECT_EQ(cells.recording.size(), 38'399'900U);
  cells.append_to_recording(AudioChunk(100, 1));
  EXPECT_EQ(cells.recording.size(), kRecordingCapBytes);
  cells.append_to_recording(AudioChunk(2, 1));
  EXPECT_EQ(cells.recording.size(), kRecordingCapBytes);
}

TEST(CaptureCallback, DeviceLostHandlerLogsAndSetsTheFlag) {
  auto cells = std::make_shared<CaptureCells>();
  const auto handler = device_lost_handler(cells);
  testing::internal::CaptureStderr();
  handler(audio_host::StreamError{audio_host::StreamError::Kind::DeviceNotAvailable, {}});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "[brisel] audio stream error: The requested device is no longer available. For "
            "example, it has been unplugged.\n");
  EXPECT_TRUE(cells->device_lost.load());
}

// Sets or clears BRISEL_DEBUG for one test and puts back what was there.
class DebugSwitch {
 public:
  explicit DebugSwitch(const char* value) {
    // Copied into a string at once, since the pointer from getenv may not survive the setenv or
    // unsetenv that follows.
    if (const char* old = std::getenv("BRISEL_DEBUG")) old_ = old;
    if (value != nullptr) {
      ::setenv("BRISEL_DEBUG", value, 1);
    } else {
      ::unsetenv("BRISEL_DEBUG");
    }
  }
  ~DebugSwitch() {
    if (old_) {
      ::setenv("BRISEL_DEBUG", old_->c_str(), 1);
    } else {
      ::unsetenv("BRISEL_DEBUG");
    }
  }
  // A copy would put the old value back a second time, possibly in the middle of another test.
  DebugSwitch(const DebugSwitch&) = delete;
  DebugSwitch& operator=(const DebugSwitch&) = delete;

 private:
  std::optional<std::string> old_;
};

std::int64_t monotonic_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(CaptureCallback, LogsTheMonotonicTimeOfTheFirstChunkOnlyWithDebugLinesOn) {
  const struct {
    const char* debug;
    // An empty value counts as off, the same as an unset variable.
    bool logged;
  } cases[] = {{nullptr, false}, {"", false}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug == nullptr ? "unset" : c.debug);
    // Set before the Rig is built, so that it holds whether the variable is read at construction
    // or at the first buffer.
    const DebugSwitch debug(c.debug);
    Rig rig;
    const auto before = monotonic_micros();
    testing::internal::CaptureStderr();
    rig.feed(std::vector<float>(160, 0.1F));
    rig.feed(std::vector<float>(160, 0.1F));
    const std::string log = testing::internal::GetCapturedStderr();
    const auto after = monotonic_micros();
    if (!c.logged) {
      EXPECT_EQ(log, "");
      continue;
    }
    std::int64_t at = 0;
    ASSERT_EQ(std::sscanf(log.c_str(), "[brisel] first audio chunk at monotonic %ld us\n", &at), 1)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "only the first chunk is logged";
    // The bounds work because the logged time and monotonic_micros count from the same clock's
    // epoch; a wall-clock time would fall outside them.
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
  }
}

}  // namespace
}  // namespace brisel::audio
