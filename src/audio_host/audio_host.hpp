#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio_host/errors.hpp"

namespace brisel::audio_host {

// Sample formats a device layer can name. Streams are only ever built as F32 or I16.
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

std::string_view sample_format_name(SampleFormat format);

using DeviceId = std::uint32_t;

// An input device, and whether it was taken as the system's default rather than by name.
struct Device {
  DeviceId id = 0;
  bool is_default = false;
};

// One way a device can deliver input (a rate range: the device layer lists one per range).
struct SupportedInputConfig {
  std::uint16_t channels = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  std::uint32_t min_buffer_frames = 0;
  std::uint32_t max_buffer_frames = 0;
  SampleFormat format = SampleFormat::F32;
};

// The format in which a device currently delivers input.
struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t min_buffer_frames = 0;
  std::uint32_t max_buffer_frames = 0;
  SampleFormat format = SampleFormat::F32;
};

// What a stream is built with: the device's own channel count, rate and format.
struct StreamRequest {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// The interleaved samples of one device buffer, typed by the stream's format.
using SampleBuffer = std::variant<std::span<const float>, std::span<const std::int16_t>>;

// Called on the device layer's audio thread for every buffer.
using DataCallback = std::function<void(const SampleBuffer&)>;
// Called on the device layer's notification thread while the stream runs.
using ErrorCallback = std::function<void(const StreamError&)>;

// A running input stream. Destroying it stops the stream; neither callback runs afterwards,
// and both are destroyed with it.
class InputStream {
 public:
  virtual ~InputStream() = default;
};

// The platform's audio input: device list, names, the default device, formats and streams.
// Every call blocks briefly and may be made from any thread but the device layer's own.
class AudioHost {
 public:
  virtual ~AudioHost() = default;

  // Ids of the input devices, in the order the system lists them.
  virtual std::expected<std::vector<DeviceId>, std::string> audio_device_ids() = 0;
  // The name shown to the user; the error is a description of why it cannot be read.
  virtual std::expected<std::string, std::string> input_device_name(DeviceId id) = 0;
  // Empty when the device offers no input or cannot be read.
  virtual std::vector<SupportedInputConfig> supported_input_configs(DeviceId id) = 0;
  // The system's default input device; none when it cannot be read.
  virtual std::optional<DeviceId> default_input_device() = 0;
  virtual std::expected<InputConfig, DefaultStreamConfigError> default_input_config(
      const Device& device) = 0;
  // Builds and starts a stream. A device chosen by name (is_default false) stays on that device
  // and reports DeviceNotAvailable to on_error when it goes away; the default device follows
  // the system's default and reports nothing, unless the sound server itself goes away.
  virtual std::expected<std::unique_ptr<InputStream>, BuildStreamError> build_input_stream(
      const Device& device, const StreamRequest& request, DataCallback on_data,
      ErrorCallback on_error) = 0;
};

}  // namespace brisel::audio_host
