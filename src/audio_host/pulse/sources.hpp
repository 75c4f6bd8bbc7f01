#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "audio_host/audio_host.hpp"
#include "audio_host/pulse/connection.hpp"

namespace brisel::audio_host::pulse {

// What the device layer needs to know of one source of the sound server.
struct SourceFacts {
  std::uint32_t index = PA_INVALID_INDEX;
  std::string name;         // the server's identifier, used to connect a stream
  std::string description;  // the name shown to the user
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool is_monitor = false;  // the monitor of an output, not a capture device
};

enum class LookupFailure { Gone, Failed };

// Requests to the server about sources; each is made with the connection's lock held.
std::expected<std::vector<SourceFacts>, std::string> list_sources(Connection& connection,
                                                                  const Connection::Lock& lock);
std::expected<SourceFacts, LookupFailure> source_by_index(Connection& connection,
                                                          const Connection::Lock& lock,
                                                          std::uint32_t index);
std::expected<SourceFacts, LookupFailure> source_by_name(Connection& connection,
                                                         const Connection::Lock& lock,
                                                         const std::string& name);
// The server's default source name; none when it has none or the request fails.
std::optional<std::string> default_source_name(Connection& connection,
                                               const Connection::Lock& lock);

// How a source's own sample format is delivered to this program: 16-bit sources as I16, every
// other linear or companded format as F32 (the server converts it without loss); none for a
// format the server cannot name.
std::optional<SampleFormat> delivered_format(pa_sample_format_t format);

// The frames of one 10 ms buffer, the size streams ask the server for.
std::uint32_t buffer_frames(std::uint32_t rate);

}  // namespace brisel::audio_host::pulse
