#pragma once

#include <filesystem>
#include <memory>

#include "audio_host/sound_player.hpp"

namespace brisel::audio {

// The three feedback sounds, by index.
enum class Sound { RecordingStarted = 0, RecordingStopped = 1, DictationFailed = 2 };

// Sounds play at this fraction of full scale.
inline constexpr float kSoundVolume = 0.3F;

// The sound theme file of a sound.
std::filesystem::path sound_file(Sound sound);

// Plays a sound on a short thread of its own and returns at once; nothing when `play_sounds`
// (the setting) is off. Sounds may overlap; failures are silent.
void play_sound(const std::shared_ptr<audio_host::SoundPlayer>& player, bool play_sounds,
                Sound sound);

}  // namespace brisel::audio
