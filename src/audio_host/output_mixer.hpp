#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brisel::audio_host {

using OutputDeviceId = std::uint32_t;

// Why a request about an output device gives no value. Only a request that the sound server
// answered tells anything about the device: one it did not answer says nothing, and the device
// may well be there still.
enum class OutputError : std::uint8_t {
  // The server answered: it has no device by that id or name (or no such volume element).
  no_device,
  // The server did not answer in time (stalled, busy, restarting), is not running, or the
  // connection to it failed.
  no_answer,
  // The server answered and refused the change.
  refused,
};

template <class T>
using OutputResult = std::expected<T, OutputError>;

// Ends a watch when destroyed; no callback of the watch runs afterwards.
class OutputWatch {
 public:
  virtual ~OutputWatch() = default;
};

// The system's output devices as far as muting them needs: the default output device, its mute
// switch and its volumes. Volume element 0 is the device's main volume, element n its channel
// n (1-based). Volumes are scalars, 0 silent and 1 full. Every call blocks briefly. The reads
// and writes of a device say why they failed; the questions whose answer only decides what to
// try (the default device, what is settable) answer none or false on any failure.
class OutputMixer {
 public:
  virtual ~OutputMixer() = default;

  virtual std::optional<OutputDeviceId> default_output_device() = 0;

  virtual bool mute_settable(OutputDeviceId device) = 0;
  virtual OutputResult<bool> read_mute(OutputDeviceId device) = 0;
  virtual OutputResult<void> write_mute(OutputDeviceId device, bool muted) = 0;

  virtual bool volume_settable(OutputDeviceId device, std::uint32_t element) = 0;
  virtual OutputResult<float> read_volume(OutputDeviceId device, std::uint32_t element) = 0;
  virtual OutputResult<void> write_volume(OutputDeviceId device, std::uint32_t element,
                                          float volume) = 0;

  // A name of the device that outlives its id: the same after the sound server restarts, so a
  // later run of the program can find the device again.
  virtual OutputResult<std::string> device_name(OutputDeviceId device) = 0;
  virtual OutputResult<OutputDeviceId> device_named(const std::string& name) = 0;

  // Reports every change of the device's mute switch, whoever made it, with the switch's new
  // position, until the watch is destroyed; none when the device cannot be watched. The
  // callback runs on the mixer's own thread while the mixer is busy: it must not call the mixer
  // nor wait for anything that waits for the mixer.
  virtual std::unique_ptr<OutputWatch> watch_mute(OutputDeviceId device,
                                                  std::function<void(bool muted)> on_change) = 0;
};

}  // namespace brisel::audio_host
