/*
 * Reads and writes the mute switch and volumes of output sinks by asking the server on each call.
 * Requests pass through with_server, which supplies a locked connection or a fallback answer;
 * those that need the sink's present state go on through with_sink, which looks it up first.
 * Volumes are converted between the server's integers and floats in which 1.0 is the normal level.
 * Watching the mute is the exception: it is handed to PulseMuteWatch and does not use this class's
 * client.
 */
#include "audio_host/pulse/pulse_output_mixer.hpp"

#include <algorithm>
#include <cmath>

#include "audio_host/pulse/mute_watch.hpp"
#include "audio_host/pulse/sinks.hpp"

namespace brisel::audio_host::pulse {
namespace {

// PA_VOLUME_NORM is 65536, so a raw 32768 gives 0.5 and an amplified sink gives more than 1.0. The
// scale is linear in the raw value, not in decibels.
float to_scalar(pa_volume_t volume) {
  return static_cast<float>(volume) / static_cast<float>(PA_VOLUME_NORM);
}

pa_volume_t from_scalar(float scalar) {
  if (!(scalar > 0.0F)) {  // also NaN
    return PA_VOLUME_MUTED;
  }
  // A scalar of 0.5 becomes 32768. The upper clamp comes before the cast because converting a
  // double beyond the range of pa_volume_t is undefined; even positive infinity ends at
  // PA_VOLUME_MAX.
  const double raw = std::round(static_cast<double>(scalar) * PA_VOLUME_NORM);
  return static_cast<pa_volume_t>(std::min(raw, static_cast<double>(PA_VOLUME_MAX)));
}

// Element 0 is the whole sink and 1 upward are its channels: a stereo sink has 0, 1 and 2, and 3
// is refused. This must be checked before indexing values[element - 1].
bool has_element(const SinkFacts& sink, std::uint32_t element) {
  return element == 0 || element <= sink.volume.channels;
}

// Makes `request` with the server's connection locked; `unconnected` is the answer while there is
// no connection.
template <typename Answer, typename Request>
Answer with_server(Client& client, Answer unconnected, const Request& request) {
  auto connection = client.connection();
  if (!connection) {
    return unconnected;
  }
  const Connection::Lock lock(**connection);
  return request(**connection, lock);
}

// Makes `request` about the sink `device`, whose facts it is given with the lock still held.
template <typename Value, typename Request>
OutputResult<Value> with_sink(Client& client, OutputDeviceId device, const Request& request) {
  return with_server<OutputResult<Value>>(
      client, std::unexpected(OutputError::no_answer),
      [&](Connection& connection, const Connection::Lock& lock) -> OutputResult<Value> {
        const auto sink = sink_by_index(connection, lock, device);
        if (!sink) {
          // The lookup's own error is passed on, so callers can tell a sink that is gone from a
          // server that gave no answer.
          return std::unexpected(sink.error());
        }
        return request(connection, lock, *sink);
      });
}

}  // namespace

std::optional<OutputDeviceId> PulseOutputMixer::default_output_device() {
  return with_server<std::optional<OutputDeviceId>>(
      client_, std::nullopt,
      [](Connection& connection, const Connection::Lock& lock) -> std::optional<OutputDeviceId> {
        const auto name = default_sink_name(connection, lock);
        if (!name) {
          return std::nullopt;
        }
        // The server gives its default by name, while callers identify sinks by index, hence this
        // second request.
        const auto sink = sink_by_name(connection, lock, *name);
        if (!sink) {
          return std::nullopt;
        }
        return sink->index;
      });
}

bool PulseOutputMixer::mute_settable(OutputDeviceId device) {
  return with_server(client_, false, [&](Connection& connection, const Connection::Lock& lock) {
    // Finding the sink is the whole test; a lookup that fails for another reason also counts as
    // not settable.
    return sink_by_index(connection, lock, device).has_value();
  });
}

OutputResult<bool> PulseOutputMixer::read_mute(OutputDeviceId device) {
  return with_sink<bool>(client_, device,
                         [](Connection&, const Connection::Lock&,
                            const SinkFacts& sink) -> OutputResult<bool> { return sink.muted; });
}

OutputResult<void> PulseOutputMixer::write_mute(OutputDeviceId device, bool muted) {
  return with_server<OutputResult<void>>(client_, std::unexpected(OutputError::no_answer),
                                         [&](Connection& connection, const Connection::Lock& lock) {
                                           // No lookup is needed first: set_sink_mute itself
                                           // reports a sink that is gone.
                                           return set_sink_mute(connection, lock, device, muted);
                                         });
}

bool PulseOutputMixer::volume_settable(OutputDeviceId device, std::uint32_t element) {
  return with_server(client_, false, [&](Connection& connection, const Connection::Lock& lock) {
    const auto sink = sink_by_index(connection, lock, device);
    return sink && has_element(*sink, element);
  });
}

OutputResult<float> PulseOutputMixer::read_volume(OutputDeviceId device, std::uint32_t element) {
  return with_sink<float>(
      client_, device,
      [&](Connection&, const Connection::Lock&, const SinkFacts& sink) -> OutputResult<float> {
        if (!has_element(sink, element)) {
          return std::unexpected(OutputError::no_device);
        }
        if (element == 0) {
          // With channels at 32768 and 65536 the main volume reads 1.0.
          return to_scalar(pa_cvolume_max(&sink.volume));
        }
        return to_scalar(sink.volume.values[element - 1]);
      });
}

OutputResult<void> PulseOutputMixer::write_volume(OutputDeviceId device, std::uint32_t element,
                                                  float volume) {
  return with_sink<void>(client_, device,
                         [&](Connection& connection, const Connection::Lock& lock,
                             const SinkFacts& sink) -> OutputResult<void> {
                           if (!has_element(sink, element)) {
                             return std::unexpected(OutputError::no_device);
                           }
                           // The server takes the volumes of all channels at once, so the write
                           // starts from a copy of the present ones. With both channels at 65536,
                           // writing 0.5 to element 1 sends 32768 and 65536; writing it to element
                           // 0 sends 32768 twice, which also evens out any balance between
                           // channels.
                           pa_cvolume target = sink.volume;
                           if (element == 0) {
                             pa_cvolume_set(&target, target.channels, from_scalar(volume));
                           } else {
                             target.values[element - 1] = from_scalar(volume);
                           }
                           return set_sink_volume(connection, lock, device, target);
                         });
}

OutputResult<std::string> PulseOutputMixer::device_name(OutputDeviceId device) {
  return with_sink<std::string>(
      client_, device,
      [](Connection&, const Connection::Lock&, const SinkFacts& sink) -> OutputResult<std::string> {
        if (sink.name.empty()) {
          return std::unexpected(OutputError::no_device);  // nothing to find it by later
        }
        return sink.name;
      });
}

OutputResult<OutputDeviceId> PulseOutputMixer::device_named(const std::string& name) {
  return with_server<OutputResult<OutputDeviceId>>(
      client_, std::unexpected(OutputError::no_answer),
      [&](Connection& connection, const Connection::Lock& lock) -> OutputResult<OutputDeviceId> {
        const auto sink = sink_by_name(connection, lock, name);
        if (!sink) {
          return std::unexpected(sink.error());
        }
        return sink->index;
      });
}

std::unique_ptr<OutputWatch> PulseOutputMixer::watch_mute(
    OutputDeviceId device, std::function<void(bool muted)> on_change) {
  return PulseMuteWatch::start(device, std::move(on_change));
}

}  // namespace brisel::audio_host::pulse
