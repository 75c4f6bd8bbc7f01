#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_callback.hpp"
#include "audio/capture_cells.hpp"
#include "audio_host/audio_host.hpp"

namespace brisel::audio {

// The device name of a device whose name cannot be read.
inline constexpr std::string_view kUnnamedDevice = "Microphone";

struct StartedCapture {
  std::string device_name;
  std::uint32_t sample_rate = 0;
  bool fallback = false;
};

struct OpenedStream {
  std::unique_ptr<audio_host::InputStream> stream;
  StartedCapture started;
};

// Chooses the device, reads its format and starts a stream on it at its own rate that feeds
// `cells` and `sender`. The error is the localized text for the user.
std::expected<OpenedStream, std::string> open_input_stream(
    audio_host::AudioHost& host, const std::optional<std::string>& device_name,
    const std::shared_ptr<CaptureCells>& cells, AudioSender sender);

}  // namespace brisel::audio
