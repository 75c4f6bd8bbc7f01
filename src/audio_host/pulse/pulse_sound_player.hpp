#pragma once

#include "audio_host/pulse/connection.hpp"
#include "audio_host/sound_player.hpp"

namespace brisel::audio_host::pulse {

// Plays Ogg Vorbis files (the sound theme's format) to the server's default sink as event
// sounds. The file is decoded here and scaled by the volume, so the sink's own volume and the
// volumes of other streams stay untouched.
class PulseSoundPlayer final : public SoundPlayer {
 public:
  PulseSoundPlayer() : client_("Parlwise Brisel") {}
  void play_file(const std::filesystem::path& path, float volume) override;

 private:
  Client client_;
};

}  // namespace brisel::audio_host::pulse
