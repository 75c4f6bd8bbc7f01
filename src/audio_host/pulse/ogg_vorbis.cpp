/*
 * Decodes the file through libvorbisfile into interleaved floats held in memory, with a local
 * wrapper that closes the decoder on every return path. Holes are skipped, and a change of channel
 * count ends the sound but keeps what came before it, while another read error discards
 * everything.
 */
#include "audio_host/pulse/ogg_vorbis.hpp"

#include <vorbis/vorbisfile.h>

namespace brisel::audio_host::pulse {
namespace {

class VorbisFile {
 public:
  explicit VorbisFile(const std::filesystem::path& path)
      : open_(ov_fopen(path.c_str(), &file_) == 0) {}
  ~VorbisFile() {
    if (open_) {
      ov_clear(&file_);
    }
  }
  VorbisFile(const VorbisFile&) = delete;
  VorbisFile& operator=(const VorbisFile&) = delete;

  [[nodiscard]] bool is_open() const { return open_; }
  OggVorbis_File* get() { return &file_; }

 private:
  // Must stay declared before open_: members are initialized in this order, and ov_fopen fills
  // file_ while open_ is being set.
  OggVorbis_File file_{};
  bool open_;
};

}  // namespace

std::optional<DecodedSound> decode_ogg_vorbis(const std::filesystem::path& path) {
  VorbisFile file(path);
  if (!file.is_open()) {
    return std::nullopt;
  }
  const vorbis_info* info = ov_info(file.get(), -1);
  if (info == nullptr || info->channels < 1 || info->channels > 8 || info->rate <= 0) {
    return std::nullopt;
  }
  DecodedSound sound;
  sound.sample_rate = static_cast<std::uint32_t>(info->rate);
  sound.channels = static_cast<std::uint8_t>(info->channels);
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    const long frames = ov_read_float(file.get(), &pcm, 4096, &section);
    if (frames == OV_HOLE) {
      continue;  // a gap in the data: skip it
    }
    if (frames < 0) {
      return std::nullopt;
    }
    if (frames == 0) {
      break;
    }
    // A chained file may change its layout; the sound is its first part only.
    const vorbis_info* current = ov_info(file.get(), section);
    if (current == nullptr || current->channels != info->channels) {
      break;
    }
    for (long frame = 0; frame < frames; ++frame) {
      for (int channel = 0; channel < info->channels; ++channel) {
        // The decoder hands out one array per channel; stereo is stored as pcm[0][0], pcm[1][0],
        // pcm[0][1], pcm[1][1].
        sound.samples.push_back(pcm[channel][frame]);
      }
    }
  }
  return sound;
}

}  // namespace brisel::audio_host::pulse
