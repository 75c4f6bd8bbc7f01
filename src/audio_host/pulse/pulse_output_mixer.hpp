#pragma once

#include "audio_host/output_mixer.hpp"
#include "audio_host/pulse/connection.hpp"

namespace brisel::audio_host::pulse {

// Output devices are the server's sinks, identified by index. The server gives every sink a
// mute switch (in software when the hardware has none), so the mute is always settable. The
// main volume (element 0) is the loudest channel, and writing it sets every channel. A sink's
// lasting name is its server name (such as "alsa_output.pci-0000_00_1f.3.analog-stereo").
class PulseOutputMixer final : public OutputMixer {
 public:
  PulseOutputMixer() : client_("Parlwise Brisel") {}

  std::optional<OutputDeviceId> default_output_device() override;
  bool mute_settable(OutputDeviceId device) override;
  OutputResult<bool> read_mute(OutputDeviceId device) override;
  OutputResult<void> write_mute(OutputDeviceId device, bool muted) override;
  bool volume_settable(OutputDeviceId device, std::uint32_t element) override;
  OutputResult<float> read_volume(OutputDeviceId device, std::uint32_t element) override;
  OutputResult<void> write_volume(OutputDeviceId device, std::uint32_t element,
                                  float volume) override;
  OutputResult<std::string> device_name(OutputDeviceId device) override;
  OutputResult<OutputDeviceId> device_named(const std::string& name) override;
  std::unique_ptr<OutputWatch> watch_mute(OutputDeviceId device,
                                          std::function<void(bool muted)> on_change) override;

 private:
  Client client_;
};

}  // namespace brisel::audio_host::pulse
