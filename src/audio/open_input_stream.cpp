/*
 * Goes from a wanted device name to a running input stream: it picks the device, checks its
 * default format, then builds the stream with a callback that feeds the cells and the sender. Each
 * step that fails returns a localized text at once, so no later step runs on a bad device or
 * format.
 */
#include "audio/open_input_stream.hpp"

#include "state/i18n.hpp"

namespace brisel::audio {
namespace {

using audio_host::AudioHost;
using audio_host::Device;

struct ChosenDevice {
  Device device;
  bool fallback = false;
};

// The first listed input device whose name equals `name` byte for byte.
std::optional<audio_host::DeviceId> find_device_by_name(AudioHost& host, const std::string& name) {
  auto ids = host.audio_device_ids();
  if (!ids) {
    return std::nullopt;
  }
  for (const auto id : *ids) {
    // These are the same tests as in list_input_devices, so a name offered there can be found
    // here. Of two devices with one name, the first listed is taken.
    if (host.supported_input_configs(id).empty()) {
      continue;
    }
    const auto listed = host.input_device_name(id);
    if (listed && *listed == name) {
      return id;
    }
  }
  return std::nullopt;
}

std::expected<ChosenDevice, std::string> choose_device(
    AudioHost& host, const std::optional<std::string>& device_name) {
  if (device_name) {
    if (const auto id = find_device_by_name(host, *device_name)) {
      return ChosenDevice{Device{*id, false}, false};
    }
  }
  const auto default_id = host.default_input_device();
  if (!default_id) {
    return std::unexpected(state::t("error.noMic"));
  }
  // Reaching this point with a name means that no device matched it, so `fallback` is true;
  // without a name the default is what was asked for, and it is false.
  return ChosenDevice{Device{*default_id, true}, device_name.has_value()};
}

std::string unavailable_text(const std::string& name) {
  return state::t_args("error.micUnavailable", {{"device", name}});
}

}  // namespace

std::expected<OpenedStream, std::string> open_input_stream(
    AudioHost& host, const std::optional<std::string>& device_name,
    const std::shared_ptr<CaptureCells>& cells, AudioSender sender) {
  const auto chosen = choose_device(host, device_name);
  if (!chosen) {
    return std::unexpected(chosen.error());
  }
  const Device device = chosen->device;
  const std::string name = host.input_device_name(device.id).value_or(std::string(kUnnamedDevice));

  const auto config = host.default_input_config(device);
  if (!config) {
    // The device can vanish between being chosen and being opened, so here and after the build
    // that case gets its own text, which names the device.
    if (config.error().kind == audio_host::DefaultStreamConfigError::Kind::DeviceNotAvailable) {
      return std::unexpected(unavailable_text(name));
    }
    return std::unexpected(
        state::t_args("error.micFormat", {{"error", audio_host::error_text(config.error())}}));
  }
  // Other sample formats are refused before a stream is built, and the error text carries the
  // format's name.
  if (config->format != audio_host::SampleFormat::F32 &&
      config->format != audio_host::SampleFormat::I16) {
    return std::unexpected(state::t_args(
        "error.micFormat", {{"error", audio_host::sample_format_name(config->format)}}));
  }

  const SampleProcessor processor(config->sample_rate, config->channels);
  const audio_host::StreamRequest request{config->channels, config->sample_rate, config->format};
  // The callback gets a copy of the processor, so the local one can still be asked for its output
  // rate below.
  auto stream =
      host.build_input_stream(device, request, CaptureCallback(processor, cells, std::move(sender)),
                              device_lost_handler(cells));
  if (!stream) {
    if (stream.error().kind == audio_host::BuildStreamError::Kind::DeviceNotAvailable) {
      return std::unexpected(unavailable_text(name));
    }
    return std::unexpected(
        state::t_args("error.micOpen", {{"error", audio_host::error_text(stream.error())}}));
  }
  // The rate reported is the processor's output rate, which is that of the PCM chunks, rather than
  // the rate read from the device's config.
  return OpenedStream{std::move(*stream),
                      StartedCapture{name, processor.output_rate(), chosen->fallback}};
}

}  // namespace brisel::audio
