#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "audio_host/output_mixer.hpp"
#include "audio_host/pulse/connection.hpp"

namespace brisel::audio_host::pulse {

struct SinkFacts {
  std::uint32_t index = PA_INVALID_INDEX;
  std::string name;
  bool muted = false;
  pa_cvolume volume{};
};

// Requests to the server about sinks; each is made with the connection's lock held. A request
// that the server did not answer within the request timeout fails with `no_answer`, one that it
// answered with "no such entity" with `no_device`.
std::optional<std::string> default_sink_name(Connection& connection, const Connection::Lock& lock);
OutputResult<SinkFacts> sink_by_name(Connection& connection, const Connection::Lock& lock,
                                     const std::string& name);
OutputResult<SinkFacts> sink_by_index(Connection& connection, const Connection::Lock& lock,
                                      std::uint32_t index);
OutputResult<void> set_sink_mute(Connection& connection, const Connection::Lock& lock,
                                 std::uint32_t index, bool muted);
OutputResult<void> set_sink_volume(Connection& connection, const Connection::Lock& lock,
                                   std::uint32_t index, const pa_cvolume& volume);

}  // namespace brisel::audio_host::pulse
