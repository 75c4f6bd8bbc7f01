/*
 * Mixes each frame of a device buffer down to one mono value, which goes both into the resampler
 * and into the energy for the buffer's level. The resampler appends PCM bytes to the caller's
 * chunk. Its position and unfinished group outlive the call, so the buffers of one stream must go
 * through the same instance in order.
 */
#include "audio/sample_processor.hpp"

#include <algorithm>
#include <cmath>

namespace brisel::audio {
namespace {

// Device samples as floats in [-1, 1]. A float sample that is not finite is garbage from the
// device: NaN counts as silence, an infinity as full scale.
float to_float(float sample) {
  if (std::isnan(sample)) {
    return 0.0F;
  }
  if (std::isinf(sample)) {
    return sample > 0 ? 1.0F : -1.0F;
  }
  // Finite values beyond full scale pass unchanged; `to_pcm16` clamps them after the averaging.
  return sample;
}

float to_float(std::int16_t sample) { return static_cast<float>(sample) / 32768.0F; }

void append_pcm(std::int16_t value, std::vector<std::uint8_t>& chunk) {
  // Low byte first: -2 is 0xFFFE and is appended as FE FF.
  const auto bits = static_cast<std::uint16_t>(value);
  chunk.push_back(static_cast<std::uint8_t>(bits & 0xFFU));
  chunk.push_back(static_cast<std::uint8_t>(bits >> 8U));
}

}  // namespace

std::int16_t to_pcm16(float x) {
  if (std::isnan(x)) {
    return 0;
  }
  const float scaled = std::clamp(x, -1.0F, 1.0F) * 32767.0F;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0F, 32767.0F));
}

float level_from_rms(float rms) {
  if (std::isnan(rms)) {
    return 0.0F;
  }
  // The floor keeps silence away from log10(0) and gives -120 dB, which clamps to 0. An rms of 0.1
  // is -20 dB, so the level is 35 / 45, about 0.78.
  const float db = 20.0F * std::log10(std::max(rms, 0.000001F));
  return std::clamp((db + 55.0F) / 45.0F, 0.0F, 1.0F);
}

// `step_` is computed from `output_rate_`, so that member must stay declared before it. Zero
// channels become 1, as the loop in `process_samples` would otherwise never advance.
SampleProcessor::SampleProcessor(std::uint32_t device_rate, std::uint16_t channels)
    : channels_(std::max<std::uint16_t>(channels, 1)),
      output_rate_(std::min(device_rate, kTargetRate)),
      step_(static_cast<double>(device_rate) / std::max<std::uint32_t>(output_rate_, 1)),
      pass_through_(device_rate <= kTargetRate) {}

std::optional<float> SampleProcessor::process(std::span<const float> samples,
                                              std::vector<std::uint8_t>& chunk) {
  return process_samples(samples, chunk);
}

std::optional<float> SampleProcessor::process(std::span<const std::int16_t> samples,
                                              std::vector<std::uint8_t>& chunk) {
  return process_samples(samples, chunk);
}

template <class Sample>
std::optional<float> SampleProcessor::process_samples(std::span<const Sample> samples,
                                                      std::vector<std::uint8_t>& chunk) {
  double energy = 0.0;
  std::size_t groups = 0;
  for (std::size_t start = 0; start < samples.size(); start += channels_) {
    // A buffer that ends inside a frame has its last samples averaged over the number present.
    const std::size_t count = std::min<std::size_t>(channels_, samples.size() - start);
    float sum = 0.0F;
    for (std::size_t i = 0; i < count; ++i) {
      sum += to_float(samples[start + i]);
    }
    const float mono = sum / static_cast<float>(count);
    push_resampled_sample(mono, chunk);
    energy += static_cast<double>(mono) * static_cast<double>(mono);
    ++groups;
  }
  if (groups == 0) {
    return std::nullopt;
  }
  const auto rms = static_cast<float>(std::sqrt(energy / static_cast<double>(groups)));
  return level_from_rms(rms);
}

void SampleProcessor::push_resampled_sample(float x, std::vector<std::uint8_t>& chunk) {
  if (pass_through_) {
    append_pcm(to_pcm16(x), chunk);
    return;
  }
  group_sum_ += x;
  group_count_ += 1;
  position_ += 1.0;
  if (position_ >= step_) {
    append_pcm(to_pcm16(group_sum_ / static_cast<float>(group_count_)), chunk);
    group_sum_ = 0.0F;
    group_count_ = 0;
    // The remainder is kept, not reset, so the rate holds on average. At 44.1 kHz the step is
    // 2.75625: the first output takes 3 frames and leaves 0.24375, and the fifth needs only 2.
    position_ -= step_;
  }
}

}  // namespace brisel::audio
