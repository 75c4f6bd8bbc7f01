// Fuzz target of the reader of stored recordings, the WAV files a retry reads back. Whatever a
// file holds, the reader stays inside it, and:
// - what it reads are samples from the file, after a "data" chunk's header and the 44 bytes of
//   headers before it at the least, and written again they read back the same;
// - a file as the program writes it, with the input as its samples, reads back those samples at
//   that rate; cut inside its samples it reads back the samples so far, and cut inside its
//   headers it is damaged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/wav.hpp"

namespace {

using namespace brisel;

void check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// Whether `pcm` follows the header of a "data" chunk somewhere in `file`.
bool follows_a_data_header(std::string_view file, std::string_view pcm) {
  for (auto at = file.find("data"); at != std::string_view::npos; at = file.find("data", at + 1)) {
    if (at + 8 <= file.size() && file.substr(at + 8).starts_with(pcm)) {
      return true;
    }
  }
  return false;
}

void read_any_file(std::string_view file) {
  const auto audio = state::parse_wav(file);
  if (!audio) {
    return;
  }
  check(audio->pcm.size() + state::wav_header_size <= file.size());
  check(follows_a_data_header(file, audio->pcm));
  const auto again = state::parse_wav(state::build_wav(audio->pcm, audio->sample_rate));
  check(again && again->sample_rate == audio->sample_rate && again->pcm == audio->pcm);
}

void read_written_file(std::string_view input) {
  if (input.size() < 4) {
    return;
  }
  std::uint32_t rate = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    rate = rate << 8U | static_cast<unsigned char>(input[i]);
  }
  const std::string_view pcm = input.substr(4);
  const std::string file = state::build_wav(pcm, rate);
  const auto whole = state::parse_wav(file);
  check(whole && whole->sample_rate == rate && whole->pcm == pcm);

  const std::size_t cut = (input.size() * 7919U) % (file.size() + 1);
  const auto part = state::parse_wav(std::string_view(file).substr(0, cut));
  if (cut < state::wav_header_size) {
    check(!part);
  } else {
    check(part && part->sample_rate == rate &&
          part->pcm == pcm.substr(0, cut - state::wav_header_size));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  read_any_file(input);
  read_written_file(input);
  return 0;
}
