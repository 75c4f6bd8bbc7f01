#pragma once

#include <cstdint>
#include <optional>

namespace brisel::audio_host {

using OutputDeviceId = std::uint32_t;

// The system's output devices as far as muting them needs: the default output device, its mute
// switch and its volumes. Volume element 0 is the device's main volume, element n its channel
// n (1-based). Volumes are scalars, 0 silent and 1 full. Every call blocks briefly; a failure
// is reported as none or false and nothing else.
class OutputMixer {
 public:
  virtual ~OutputMixer() = default;

  virtual std::optional<OutputDeviceId> default_output_device() = 0;

  virtual bool mute_settable(OutputDeviceId device) = 0;
  virtual std::optional<bool> read_mute(OutputDeviceId device) = 0;
  virtual bool write_mute(OutputDeviceId device, bool muted) = 0;

  virtual bool volume_settable(OutputDeviceId device, std::uint32_t element) = 0;
  virtual std::optional<float> read_volume(OutputDeviceId device, std::uint32_t element) = 0;
  virtual bool write_volume(OutputDeviceId device, std::uint32_t element, float volume) = 0;
};

}  // namespace brisel::audio_host
