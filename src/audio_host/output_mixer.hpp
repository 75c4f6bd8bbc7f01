#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brisel::audio_host {

using OutputDeviceId = std::uint32_t;

// Ends a watch when destroyed; no callback of the watch runs afterwards.
class OutputWatch {
 public:
  virtual ~OutputWatch() = default;
};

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

  // A name of the device that outlives its id: the same after the sound server restarts, so a
  // later run of the program can find the device again.
  virtual std::optional<std::string> device_name(OutputDeviceId device) = 0;
  virtual std::optional<OutputDeviceId> device_named(const std::string& name) = 0;

  // Reports every change of the device's mute switch, whoever made it, with the switch's new
  // position, until the watch is destroyed; none when the device cannot be watched. The
  // callback runs on the mixer's own thread while the mixer is busy: it must not call the mixer
  // nor wait for anything that waits for the mixer.
  virtual std::unique_ptr<OutputWatch> watch_mute(OutputDeviceId device,
                                                  std::function<void(bool muted)> on_change) = 0;
};

}  // namespace brisel::audio_host
