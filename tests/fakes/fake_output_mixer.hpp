#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio_host/output_mixer.hpp"

namespace brisel::test {

// Output devices in memory. A device has a mute switch or not, and volume elements that are
// settable or not; every write is recorded. A device's lasting name is "sink-<id>". One mute
// watch at a time; `user_sets_mute` changes a switch as the user does, and tells the watch.
class FakeOutputMixer final : public audio_host::OutputMixer {
 public:
  struct Device {
    std::optional<bool> mute;                // none: no settable mute
    std::map<std::uint32_t, float> volumes;  // settable volume elements
    bool fail_writes = false;
  };
  struct Write {
    audio_host::OutputDeviceId device;
    std::optional<std::uint32_t> element;  // none: the mute switch
    float value;
    bool operator==(const Write&) const = default;
  };
  struct Watch final : audio_host::OutputWatch {
    explicit Watch(FakeOutputMixer& owner) : mixer(owner) {}
    ~Watch() override {
      mixer.watcher = nullptr;
      mixer.watched.reset();
    }
    FakeOutputMixer& mixer;
  };

  std::optional<audio_host::OutputDeviceId> default_device;
  std::map<audio_host::OutputDeviceId, Device> devices;
  std::vector<Write> writes;
  std::function<void(bool)> watcher;  // the watch's callback while one exists
  std::optional<audio_host::OutputDeviceId> watched;
  // The sound server is away: every call fails. Atomic: the mute's retries read it on a thread of
  // their own.
  std::atomic<bool> unreachable = false;

  void user_sets_mute(audio_host::OutputDeviceId device, bool muted) {
    devices[device].mute = muted;
    if (watcher && watched == device) {
      watcher(muted);
    }
  }

  std::optional<std::string> device_name(audio_host::OutputDeviceId device) override {
    if (unreachable || !devices.contains(device)) {
      return std::nullopt;
    }
    return "sink-" + std::to_string(device);
  }
  std::optional<audio_host::OutputDeviceId> device_named(const std::string& name) override {
    for (const auto& [id, device] : devices) {
      if (!unreachable && name == "sink-" + std::to_string(id)) {
        return id;
      }
    }
    return std::nullopt;
  }
  std::unique_ptr<audio_host::OutputWatch> watch_mute(
      audio_host::OutputDeviceId device, std::function<void(bool)> on_change) override {
    watcher = std::move(on_change);
    watched = device;
    return std::make_unique<Watch>(*this);
  }

  std::optional<audio_host::OutputDeviceId> default_output_device() override {
    return unreachable ? std::nullopt : default_device;
  }
  bool mute_settable(audio_host::OutputDeviceId device) override {
    if (unreachable) return false;
    auto it = devices.find(device);
    return it != devices.end() && it->second.mute.has_value();
  }
  std::optional<bool> read_mute(audio_host::OutputDeviceId device) override {
    if (unreachable) return std::nullopt;
    auto it = devices.find(device);
    return it == devices.end() ? std::nullopt : it->second.mute;
  }
  bool write_mute(audio_host::OutputDeviceId device, bool muted) override {
    auto it = devices.find(device);
    if (unreachable || it == devices.end() || !it->second.mute || it->second.fail_writes) {
      return false;
    }
    it->second.mute = muted;
    writes.push_back({device, std::nullopt, muted ? 1.0F : 0.0F});
    return true;
  }
  bool volume_settable(audio_host::OutputDeviceId device, std::uint32_t element) override {
    auto it = devices.find(device);
    return !unreachable && it != devices.end() && it->second.volumes.contains(element);
  }
  std::optional<float> read_volume(audio_host::OutputDeviceId device,
                                   std::uint32_t element) override {
    auto it = devices.find(device);
    if (unreachable || it == devices.end() || !it->second.volumes.contains(element)) {
      return std::nullopt;
    }
    return it->second.volumes.at(element);
  }
  bool write_volume(audio_host::OutputDeviceId device, std::uint32_t element,
                    float volume) override {
    auto it = devices.find(device);
    if (unreachable || it == devices.end() || !it->second.volumes.contains(element) ||
        it->second.fail_writes) {
      return false;
    }
    it->second.volumes[element] = volume;
    writes.push_back({device, element, volume});
    return true;
  }
};

}  // namespace brisel::test
