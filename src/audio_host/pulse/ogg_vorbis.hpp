#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace brisel::audio_host::pulse {

struct DecodedSound {
  std::uint32_t sample_rate = 0;
  std::uint8_t channels = 0;
  std::vector<float> samples;  // interleaved, in the file's channel order
};

// Decodes a whole Ogg Vorbis file; none when it is missing or not a readable Vorbis stream.
std::optional<DecodedSound> decode_ogg_vorbis(const std::filesystem::path& path);

}  // namespace brisel::audio_host::pulse
