#pragma once

#include <filesystem>

namespace brisel::audio_host {

// Plays a sound file to the default output and returns when it has been played. A missing
// file, an unreadable one or a missing sound server make it return at once, silently.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // `volume` scales the samples: 1 is the file as it is.
  virtual void play_file(const std::filesystem::path& path, float volume) = 0;
};

}  // namespace brisel::audio_host
