#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brisel::state {

inline constexpr std::size_t wav_header_size = 44;

// The 44-byte header of a 16-bit mono PCM WAV file followed by the samples.
std::string build_wav(std::string_view pcm, std::uint32_t sample_rate);

// What a WAV file holds: 16-bit mono integer PCM samples at a rate.
struct WavAudio {
  std::uint32_t sample_rate = 0;
  std::string pcm;
};

enum class WavError { damaged };

// Reads a WAV file by its chunks: "RIFF"/"WAVE", a "fmt " chunk of 16-bit mono integer PCM,
// then a "data" chunk (cut at the end of the file); other chunks are skipped.
std::expected<WavAudio, WavError> parse_wav(std::string_view bytes);

}  // namespace brisel::state
