#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "audio_host/output_mixer.hpp"

namespace brisel::audio {

// What a mute changed on an output device, so that a restore undoes exactly that.
struct NothingSaved {
  bool operator==(const NothingSaved&) const = default;
};
struct SavedMute {
  audio_host::OutputDeviceId device = 0;
  bool operator==(const SavedMute&) const = default;
};
struct SavedVolumes {
  audio_host::OutputDeviceId device = 0;
  std::vector<std::pair<std::uint32_t, float>> volumes;  // (element, previous volume)
  bool operator==(const SavedVolumes&) const = default;
};
using SavedOutput = std::variant<NothingSaved, SavedMute, SavedVolumes>;

// Silences the default output while the microphone is open and puts it back afterwards. The
// generation, raised by every request and every restore, lets a late mute see that it has been
// overtaken. Every read and write of the device happens under one lock, so a mute and a restore
// never interleave. One instance lives for the whole program; its owner restores at exit.
class OutputMute {
 public:
  static constexpr std::chrono::milliseconds kMuteDelay{260};

  explicit OutputMute(std::shared_ptr<audio_host::OutputMixer> mixer,
                      std::chrono::milliseconds delay = kMuteDelay);

  // Raises the generation; the result is the token to hand to `mute_output`.
  std::uint64_t request_mute();

  // Blocking: waits the delay, then mutes the default output unless a restore or a newer
  // request came in between, or something is already saved. Run it on the blocking pool.
  void mute_output(std::uint64_t token);

  // Blocking and quick: undoes the saved change where the user has not changed it since.
  void restore_output_audio();

  [[nodiscard]] SavedOutput saved() const;
  [[nodiscard]] std::uint64_t generation() const;

 private:
  SavedOutput mute_device(audio_host::OutputDeviceId device);
  SavedOutput lower_volumes(audio_host::OutputDeviceId device);
  void restore(const SavedOutput& saved);

  std::shared_ptr<audio_host::OutputMixer> mixer_;
  std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  SavedOutput saved_;
  std::uint64_t generation_ = 0;
};

}  // namespace brisel::audio
