/*
 * Answers questions about capture devices by asking the sound server afresh on each call, keeping
 * no list of sources in between. Each method gets the connection from the client, locks it for the
 * lookup, and turns a failure into its own kind of answer: an error text, an error kind, an empty
 * list or no value. Opening a stream starts with the same lookup and passes the source's facts on
 * to PulseInputStream.
 */
#include "audio_host/pulse/pulse_audio_host.hpp"

#include "audio_host/pulse/input_stream.hpp"
#include "audio_host/pulse/sources.hpp"

namespace brisel::audio_host::pulse {

std::expected<std::vector<DeviceId>, std::string> PulseAudioHost::audio_device_ids() {
  auto connection = client_.connection();
  if (!connection) {
    return std::unexpected(connection.error());
  }
  // Declared after connection, so the lock is released before that handle lets go of the
  // connection.
  const Connection::Lock lock(**connection);
  auto sources = list_sources(**connection, lock);
  if (!sources) {
    return std::unexpected(sources.error());
  }
  std::vector<DeviceId> ids;
  for (const SourceFacts& source : *sources) {
    if (!source.is_monitor) {
      ids.push_back(source.index);
    }
  }
  return ids;
}

std::expected<std::string, std::string> PulseAudioHost::input_device_name(DeviceId id) {
  auto connection = client_.connection();
  if (!connection) {
    return std::unexpected(connection.error());
  }
  const Connection::Lock lock(**connection);
  auto source = source_by_index(**connection, lock, id);
  // last_error() is read while the lock is still held, since that error belongs to the connection
  // and not to the lookup's result.
  if (!source) {
    return std::unexpected(source.error() == LookupFailure::Gone ? std::string("No such entity")
                                                                 : (*connection)->last_error());
  }
  if (source->description.empty()) {
    return std::unexpected("the device has no name");
  }
  return source->description;
}

std::vector<SupportedInputConfig> PulseAudioHost::supported_input_configs(DeviceId id) {
  auto connection = client_.connection();
  if (!connection) {
    return {};
  }
  const Connection::Lock lock(**connection);
  auto source = source_by_index(**connection, lock, id);
  // An unreachable server, a failed lookup and a source without channels all give the same empty
  // list.
  if (!source || source->spec.channels == 0) {
    return {};
  }
  const std::uint32_t frames = buffer_frames(source->spec.rate);
  // Rate and frame count each appear twice because only the source's own values are offered: a
  // 48000 Hz source gives 48000 and 48000.
  return {SupportedInputConfig{source->spec.channels, source->spec.rate, source->spec.rate, frames,
                               frames, SampleFormat::F32}};
}

std::optional<DeviceId> PulseAudioHost::default_input_device() {
  auto connection = client_.connection();
  if (!connection) {
    return std::nullopt;
  }
  const Connection::Lock lock(**connection);
  const auto name = default_source_name(**connection, lock);
  if (!name) {
    return std::nullopt;
  }
  auto source = source_by_name(**connection, lock, *name);
  // Without a capture device the server makes an output's monitor the default; recording the
  // program's own output as the microphone would be wrong, so that is no default at all.
  if (!source || source->is_monitor) {
    return std::nullopt;
  }
  return source->index;
}

std::expected<InputConfig, DefaultStreamConfigError> PulseAudioHost::default_input_config(
    const Device& device) {
  using Kind = DefaultStreamConfigError::Kind;
  auto connection = client_.connection();
  if (!connection) {
    return std::unexpected(DefaultStreamConfigError{Kind::BackendSpecific, connection.error()});
  }
  const Connection::Lock lock(**connection);
  auto source = source_by_index(**connection, lock, device.id);
  if (!source) {
    if (source.error() == LookupFailure::Gone) {
      return std::unexpected(DefaultStreamConfigError{Kind::DeviceNotAvailable, {}});
    }
    return std::unexpected(
        DefaultStreamConfigError{Kind::BackendSpecific, (*connection)->last_error()});
  }
  // The source's own sample format decides here, whereas supported_input_configs lists F32
  // whatever the source uses. A format that delivered_format does not map is reported as an error
  // of its own kind.
  const auto format = delivered_format(source->spec.format);
  if (!format) {
    return std::unexpected(DefaultStreamConfigError{Kind::StreamTypeNotSupported, {}});
  }
  const std::uint32_t frames = buffer_frames(source->spec.rate);
  return InputConfig{source->spec.channels, source->spec.rate, frames, frames, *format};
}

std::expected<std::unique_ptr<InputStream>, BuildStreamError> PulseAudioHost::build_input_stream(
    const Device& device, const StreamRequest& request, DataCallback on_data,
    ErrorCallback on_error) {
  using Kind = BuildStreamError::Kind;
  auto connection = client_.connection();
  if (!connection) {
    return std::unexpected(BuildStreamError{Kind::BackendSpecific, connection.error()});
  }
  std::expected<SourceFacts, LookupFailure> source;
  {
    // The lock covers the lookup alone and is released at the end of this block, before start() is
    // called with the connection but without a lock. The source can vanish in between, so the
    // facts passed on describe the moment of the lookup.
    const Connection::Lock lock(**connection);
    source = source_by_index(**connection, lock, device.id);
    if (!source) {
      if (source.error() == LookupFailure::Gone) {
        return std::unexpected(BuildStreamError{Kind::DeviceNotAvailable, {}});
      }
      return std::unexpected(BuildStreamError{Kind::BackendSpecific, (*connection)->last_error()});
    }
  }
  auto stream = PulseInputStream::start(*connection, *source, device.is_default, request,
                                        std::move(on_data), std::move(on_error));
  if (!stream) {
    return std::unexpected(stream.error());
  }
  return std::unique_ptr<InputStream>(std::move(*stream));
}

}  // namespace brisel::audio_host::pulse
