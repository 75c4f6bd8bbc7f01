/*
 * Writes and reads 16-bit mono PCM WAV data held in memory. build_wav puts a fixed header before
 * the samples; parse_wav walks the chunks and keeps the rate from the format chunk until the data
 * chunk supplies the samples. Numbers are put together byte by byte, low byte first, so the
 * machine's own byte order does not matter.
 */
#include "state/wav.hpp"

#include <algorithm>
#include <optional>

namespace brisel::state {
namespace {

void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFFU));
  out.push_back(static_cast<char>((value >> 8U) & 0xFFU));
}

void put_u32(std::string& out, std::uint32_t value) {
  for (unsigned shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFFU));
  }
}

std::uint32_t get_u16(std::string_view bytes, std::size_t at) {
  // Going through unsigned char keeps a byte such as 0xFF from being sign-extended into the higher
  // bits.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8U;
}

std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  return get_u16(bytes, at) | get_u16(bytes, at + 2) << 16U;
}

}  // namespace

std::string build_wav(std::string_view pcm, std::uint32_t sample_rate) {
  const auto data_length = static_cast<std::uint32_t>(pcm.size());
  std::string file;
  file.reserve(wav_header_size + pcm.size());
  file.append("RIFF");
  // The size leaves out "RIFF" and itself: 44 - 8 = 36 header bytes plus the samples, so 200 bytes
  // of PCM give 236.
  put_u32(file, data_length + 36U);
  file.append("WAVEfmt ");
  put_u32(file, 16);
  put_u16(file, 1);  // integer PCM
  put_u16(file, 1);  // one channel
  put_u32(file, sample_rate);
  // Bytes per second: 16000 frames of two bytes make 32000.
  put_u32(file, sample_rate * 2U);
  put_u16(file, 2);   // bytes per frame
  put_u16(file, 16);  // bits per sample
  file.append("data");
  put_u32(file, data_length);
  file.append(pcm);
  return file;
}

std::expected<WavAudio, WavError> parse_wav(std::string_view bytes) {
  const auto damaged = std::unexpected(WavError::damaged);
  // Twenty bytes are the 12 of the RIFF header and one 8-byte chunk header.
  if (bytes.size() < 20 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    return damaged;
  }
  std::optional<std::uint32_t> sample_rate;
  std::uint64_t p = 12;
  while (p + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(p, 4);
    const std::uint64_t size = get_u32(bytes, p + 4);
    if (id == "fmt ") {
      // A chunk shorter than the fields would have them read from the chunk after it.
      if (size < 16 || p + 24 > bytes.size() || get_u16(bytes, p + 8) != 1 ||
          get_u16(bytes, p + 10) != 1 || get_u16(bytes, p + 22) != 16) {
        return damaged;
      }
      sample_rate = get_u32(bytes, p + 12);
    } else if (id == "data") {
      if (!sample_rate) {
        return damaged;
      }
      // With p = 36 and a size of 1000 in a 144-byte file, end is 144 and 100 bytes are returned.
      const std::uint64_t end = std::min<std::uint64_t>(p + 8 + size, bytes.size());
      return WavAudio{*sample_rate, std::string(bytes.substr(p + 8, end - (p + 8)))};
    }
    // Chunks are padded to an even length that the size does not count: size 5 moves p by 14. As p
    // has 64 bits, a large 32-bit size cannot wrap it back.
    p += 8 + size + (size & 1U);
  }
  return damaged;
}

}  // namespace brisel::state
