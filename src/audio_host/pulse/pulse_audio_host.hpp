#pragma once

#include "audio_host/audio_host.hpp"
#include "audio_host/pulse/connection.hpp"

namespace brisel::audio_host::pulse {

// The audio host over the PulseAudio client library (PipeWire serves the same protocol).
// Devices are the server's sources without the monitors of outputs; a device id is the
// source's index, which the server never reuses while it runs.
class PulseAudioHost final : public AudioHost {
 public:
  PulseAudioHost() : client_("Parlwise Brisel") {}

  std::expected<std::vector<DeviceId>, std::string> audio_device_ids() override;
  std::expected<std::string, std::string> input_device_name(DeviceId id) override;
  std::vector<SupportedInputConfig> supported_input_configs(DeviceId id) override;
  std::optional<DeviceId> default_input_device() override;
  std::expected<InputConfig, DefaultStreamConfigError> default_input_config(
      const Device& device) override;
  std::expected<std::unique_ptr<InputStream>, BuildStreamError> build_input_stream(
      const Device& device, const StreamRequest& request, DataCallback on_data,
      ErrorCallback on_error) override;

 private:
  Client client_;
};

}  // namespace brisel::audio_host::pulse
