#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "audio_host/pulse/connection.hpp"

namespace brisel::audio_host::pulse {

struct SinkFacts {
  std::uint32_t index = PA_INVALID_INDEX;
  std::string name;
  bool muted = false;
  pa_cvolume volume{};
};

// Requests to the server about sinks; each is made with the connection's lock held.
std::optional<std::string> default_sink_name(Connection& connection, const Connection::Lock& lock);
std::optional<SinkFacts> sink_by_name(Connection& connection, const Connection::Lock& lock,
                                      const std::string& name);
std::optional<SinkFacts> sink_by_index(Connection& connection, const Connection::Lock& lock,
                                       std::uint32_t index);
bool set_sink_mute(Connection& connection, const Connection::Lock& lock, std::uint32_t index,
                   bool muted);
bool set_sink_volume(Connection& connection, const Connection::Lock& lock, std::uint32_t index,
                     const pa_cvolume& volume);

}  // namespace brisel::audio_host::pulse
