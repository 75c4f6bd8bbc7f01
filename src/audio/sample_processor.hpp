#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brisel::audio {

// The highest rate of the PCM that capture delivers.
inline constexpr std::uint32_t kTargetRate = 16'000;

// Turns interleaved device buffers into 16-bit signed little-endian mono PCM at 16 kHz (or the
// device's rate when that is lower) in one pass: the channels of a frame are averaged, and
// above 16 kHz each output sample is the box average of the frames it covers. The fractional
// position carries across buffers, so a 44.1 kHz device gives groups of 2 or 3 frames.
class SampleProcessor {
 public:
  SampleProcessor(std::uint32_t device_rate, std::uint16_t channels);

  [[nodiscard]] std::uint32_t output_rate() const { return output_rate_; }

  // Appends the buffer's output samples to `chunk`. Returns the buffer's level in [0, 1], or
  // none when the buffer held no sample.
  std::optional<float> process(std::span<const float> samples, std::vector<std::uint8_t>& chunk);
  std::optional<float> process(std::span<const std::int16_t> samples,
                               std::vector<std::uint8_t>& chunk);

 private:
  template <class Sample>
  std::optional<float> process_samples(std::span<const Sample> samples,
                                       std::vector<std::uint8_t>& chunk);
  void push_resampled_sample(float x, std::vector<std::uint8_t>& chunk);

  std::uint16_t channels_;
  std::uint32_t output_rate_;
  double step_;
  bool pass_through_;
  double position_ = 0.0;
  float group_sum_ = 0.0F;
  std::uint32_t group_count_ = 0;
};

// A float sample as 16-bit PCM: clamped to [-1, 1], scaled by 32,767, truncated toward zero.
// A NaN becomes 0.
std::int16_t to_pcm16(float x);

// The meter's level of an rms: -55 dBFS and below is 0, -10 dBFS and above is 1.
float level_from_rms(float rms);

}  // namespace brisel::audio
