/*
 * Feeds made-up buffers through the processor: interleaved frames are averaged to mono, averaged
 * again in groups down to 16 kHz, converted to 16-bit PCM and added to the caller's chunk, while
 * the level of the buffer is returned. A group still open when a buffer ends stays in the
 * processor for the next call, so counts depend on what the same instance was given before. The
 * conversions to PCM and to the meter level are also tested on their own.
 */
#include "audio/sample_processor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brisel::audio {
namespace {

// Joins the bytes low one first; a last odd byte is ignored. The cast brings the sign back: 0x01,
// 0x80 joins to 32769 and becomes -32767.
std::vector<std::int16_t> pcm_of(const std::vector<std::uint8_t>& chunk) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i + 1 < chunk.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(chunk[i] | (chunk[i + 1] << 8)));
  }
  return samples;
}

TEST(SampleProcessor, MixesStereoAndAveragesGroupsOfThreeAt48k) {
  SampleProcessor processor(48'000, 2);
  EXPECT_EQ(processor.output_rate(), 16'000U);
  std::vector<float> buffer;
  for (int frame = 0; frame < 480; ++frame) {
    // Left and right differ, so only a true channel mean gives the expected value.
    const float value = static_cast<float>(frame % 3) * 0.1F;
    buffer.push_back(value + 0.2F);
    buffer.push_back(value - 0.2F);
  }
  std::vector<std::uint8_t> chunk;
  processor.process(std::span<const float>(buffer), chunk);
  // 480 frames in groups of three make 160 samples of two bytes.
  ASSERT_EQ(chunk.size(), 320U);
  const auto samples = pcm_of(chunk);
  // Each group is frames 0, 1, 2 of a cycle: mean (0 + 0.1 + 0.2) / 3 = 0.1.
  for (const auto sample : samples) {
    EXPECT_EQ(sample, to_pcm16(0.1F));
  }
}

TEST(SampleProcessor, CarriesTheFractionalPositionAcrossBuffersAt44k) {
  SampleProcessor whole(44'100, 1);
  std::vector<std::uint8_t> chunk;
  const std::vector<float> frames(4410, 0.25F);
  whole.process(std::span<const float>(frames), chunk);
  EXPECT_EQ(chunk.size() / 2, 1599U);
  const std::vector<float> one(1, 0.25F);
  // The chunk is added to, not cleared. 4410 frames are exactly 1600 steps of 2.75625, yet the
  // last group is still open after them; this one frame completes it and brings the total from
  // 1599 to 1600.
  whole.process(std::span<const float>(one), chunk);
  EXPECT_EQ(chunk.size() / 2, 1600U);

  // The same frames in ten buffers of 441 give the same count: nothing is lost at the seams.
  SampleProcessor split(44'100, 1);
  std::size_t produced = 0;
  std::vector<std::size_t> per_buffer;
  for (int i = 0; i < 10; ++i) {
    std::vector<std::uint8_t> part;
    split.process(std::span<const float>(frames.data(), 441), part);
    per_buffer.push_back(part.size() / 2);
    produced += part.size() / 2;
  }
  EXPECT_EQ(produced, 1599U);
  // 441 frames are 160 steps. With a total of 1599, nine buffers give 160 and one gives 159.
  for (const auto count : per_buffer) {
    EXPECT_TRUE(count == 159 || count == 160) << count;
  }
}

TEST(SampleProcessor, GroupsAt44kHoldTwoOrThreeFramesEachAveragedOverItsOwnCount) {
  SampleProcessor processor(44'100, 1);
  // Frame values are their index, so each output sample reveals the frames it averaged.
  std::vector<float> frames;
  for (int i = 0; i < 30; ++i) {
    frames.push_back(static_cast<float>(i) / 1000.0F);
  }
  std::vector<std::uint8_t> chunk;
  processor.process(std::span<const float>(frames), chunk);
  const auto samples = pcm_of(chunk);
  // 30 / 2.75625 is about 10.9, so ten groups are complete and the indexes below are valid.
  ASSERT_GE(samples.size(), 10U);
  // Step 2.75625: the remainder grows by 0.24375 per group, so groups 0 to 3 take three frames
  // (0-2, 3-5, 6-8, 9-11) and group 4 only two (12-13).
  EXPECT_EQ(samples[0], to_pcm16((0.0F + 0.001F + 0.002F) / 3.0F));
  EXPECT_EQ(samples[1], to_pcm16((0.003F + 0.004F + 0.005F) / 3.0F));
  EXPECT_EQ(samples[3], to_pcm16((0.009F + 0.010F + 0.011F) / 3.0F));
  EXPECT_EQ(samples[4], to_pcm16((0.012F + 0.013F) / 2.0F));
}

TEST(SampleProcessor, PassesThroughAtOrBelow16k) {
  for (const std::uint32_t rate : {16'000U, 8'000U}) {
    SampleProcessor processor(rate, 1);
    // Slower input is not raised to 16 kHz, so the rate of the samples has to be read from the
    // processor.
    EXPECT_EQ(processor.output_rate(), rate);
    const std::vector<std::int16_t> frames = {0, 16384, -16384, 32767, -32768};
    std::vector<std::uint8_t> chunk;
    processor.process(std::span<const std::int16_t>(frames), chunk);
    // Integers pass through float, divided by 32768 and multiplied by 32767, and the fraction is
    // cut off: 16384 becomes 0.5, then 16383.5, then 16383. The lowest input, -32768, becomes -1.0
    // and so -32767.
    EXPECT_EQ(pcm_of(chunk), (std::vector<std::int16_t>{0, 16383, -16383, 32766, -32767})) << rate;
  }
}

TEST(SampleProcessor, ConvertsToPcmWithClampingAndNoUndefinedValues) {
  struct Case {
    float in;
    std::int16_t out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The range is symmetric, so -32768 does not occur. NaN has a row of its own because it compares
  // false with both limits, and casting it to an integer is undefined.
  const Case cases[] = {
      {1.0F, 32767},   {-1.0F, -32767}, {1.5F, 32767},
      {-1.5F, -32767}, {0.5F, 16383},   {0.0F, 0},
      {inf, 32767},    {-inf, -32767},  {std::numeric_limits<float>::quiet_NaN(), 0},
      {3e38F, 32767},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_pcm16(c.in), c.out) << c.in;
  }
}

TEST(SampleProcessor, MapsRmsToTheMeterLevel) {
  struct Case {
    float rms;
    float level;
  };
  // The scale is linear in decibels, from -55 (level 0) to -10 (level 1). An rms of 0.01 is -40
  // dB, which gives (-40 + 55) / 45 = 15 / 45.
  const Case cases[] = {
      {0.0F, 0.0F},
      {std::pow(10.0F, -0.5F), 1.0F},
      {1.0F, 1.0F},
      {std::pow(10.0F, -2.75F), 0.0F},
      {0.0001F, 0.0F},
      {0.01F, 15.0F / 45.0F},
      {std::numeric_limits<float>::infinity(), 1.0F},
      {std::numeric_limits<float>::quiet_NaN(), 0.0F},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(level_from_rms(c.rms), c.level, 1e-5F) << c.rms;
  }
}

TEST(SampleProcessor, ReportsTheBufferLevelAndNothingForAnEmptyBuffer) {
  SampleProcessor processor(16'000, 2);
  std::vector<std::uint8_t> chunk;
  // No level at all, unlike the 0.0 that silence gives below.
  EXPECT_FALSE(processor.process(std::span<const float>(), chunk).has_value());
  EXPECT_TRUE(chunk.empty());

  const std::vector<float> silence(320, 0.0F);
  EXPECT_EQ(processor.process(std::span<const float>(silence), chunk), 0.0F);

  const std::vector<float> loud(320, 0.5F);
  // 0.5 is about -6 dB, above the top of the meter, so the level is exactly 1.
  EXPECT_EQ(processor.process(std::span<const float>(loud), chunk), 1.0F);
}

TEST(SampleProcessor, GarbageFloatSamplesGiveFiniteLevelsAndPcm) {
  SampleProcessor processor(48'000, 2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN and infinities, and finite values whose sums overflow, in every position of a group.
  const std::vector<float> buffer = {nan,    nan, inf, -inf, 3e38F, 3e38F, -3e38F,
                                     -3e38F, inf, inf, -inf, -inf,  nan,   0.5F};
  std::vector<std::uint8_t> chunk;
  const auto level = processor.process(std::span<const float>(buffer), chunk);
  ASSERT_TRUE(level.has_value());
  EXPECT_TRUE(std::isfinite(*level));
  EXPECT_GE(*level, 0.0F);
  EXPECT_LE(*level, 1.0F);
  // The quiet frames complete that open group, so the garbage carried over is converted too.
  const std::vector<float> quiet(96, 0.0F);
  processor.process(std::span<const float>(quiet), chunk);
  for (const auto sample : pcm_of(chunk)) {
    // Only the lower limit can fail: 32767 is the most the type holds, while -32768 would mean a
    // value that missed the clamp.
    EXPECT_GE(sample, -32767);
  }
}

TEST(SampleProcessor, TakesAZeroChannelCountAsMono) {
  SampleProcessor processor(16'000, 0);
  const std::vector<float> frames = {0.5F, 0.5F, 0.5F};
  std::vector<std::uint8_t> chunk;
  processor.process(std::span<const float>(frames), chunk);
  // Three samples of two bytes: each value counted as a whole frame.
  EXPECT_EQ(chunk.size(), 6U);
}

}  // namespace
}  // namespace brisel::audio
