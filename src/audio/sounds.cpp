#include "audio/sounds.hpp"

#include <system_error>
#include <thread>

namespace brisel::audio {

std::filesystem::path sound_file(Sound sound) {
  // From the freedesktop sound theme. The start sound is the shortest of the theme (67 ms), so
  // it has played before the output is muted 260 ms after it was asked for.
  const std::filesystem::path folder = "/usr/share/sounds/freedesktop/stereo";
  switch (sound) {
    case Sound::RecordingStarted:
      return folder / "audio-volume-change.oga";
    case Sound::RecordingStopped:
      return folder / "device-removed.oga";
    case Sound::DictationFailed:
      return folder / "dialog-error.oga";
  }
  return {};
}

void play_sound(const std::shared_ptr<audio_host::SoundPlayer>& player, bool play_sounds,
                Sound sound) {
  if (!play_sounds || !player) {
    return;
  }
  try {
    std::thread([player, path = sound_file(sound)] {
      player->play_file(path, kSoundVolume);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no sound: the dictation goes on without it.
  }
}

}  // namespace brisel::audio
