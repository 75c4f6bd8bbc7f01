#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_host/output_mixer.hpp"

namespace brisel::test {

// Output devices in memory. A device has a mute switch or not, and volume elements that are
// settable or not; every write is recorded. A device's lasting name is "sink-<id>". One mute
// watch at a time; `user_sets_mute` changes a switch as the user does, and tells the watch.
// The sound server is away while `unreachable` is set; `answers`, when set, is asked before each
// call (named as the method) whether the server answers it, as a server that stalls for a while.
class FakeOutputMixer final : public audio_host::OutputMixer {
 public:
  struct Device {
    std::optional<bool> mute;                // none: no settable mute
    std::map<std::uint32_t, float> volumes;  // settable volume elements
    bool fail_writes = false;                // the server refuses every write
    bool operator==(const Device&) const = default;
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
  using Error = audio_host::OutputError;
  template <class T>
  using Result = audio_host::OutputResult<T>;

  std::optional<audio_host::OutputDeviceId> default_device;
  std::map<audio_host::OutputDeviceId, Device> devices;
  std::vector<Write> writes;
  std::function<void(bool)> watcher;  // the watch's callback while one exists
  std::optional<audio_host::OutputDeviceId> watched;
  // Every call fails for want of an answer. Atomic: the mute's retries read it on a thread of
  // their own.
  std::atomic<bool> unreachable = false;
  std::function<bool(std::string_view call)> answers;
  // A write that gets no answer is carried out all the same, as a stalled server does once it
  // runs again; otherwise it is lost.
  bool unanswered_writes_land = false;

  void user_sets_mute(audio_host::OutputDeviceId device, bool muted) {
    devices[device].mute = muted;
    if (watcher && watched == device) {
      watcher(muted);
    }
  }

  Result<std::string> device_name(audio_host::OutputDeviceId device) override {
    if (!answered("device_name")) return std::unexpected(Error::no_answer);
    if (!devices.contains(device)) return std::unexpected(Error::no_device);
    return "sink-" + std::to_string(device);
  }
  Result<audio_host::OutputDeviceId> device_named(const std::string& name) override {
    if (!answered("device_named")) return std::unexpected(Error::no_answer);
    for (const auto& [id, device] : devices) {
      if (name == "sink-" + std::to_string(id)) return id;
    }
    return std::unexpected(Error::no_device);
  }
  std::unique_ptr<audio_host::OutputWatch> watch_mute(
      audio_host::OutputDeviceId device, std::function<void(bool)> on_change) override {
    watcher = std::move(on_change);
    watched = device;
    return std::make_unique<Watch>(*this);
  }

  std::optional<audio_host::OutputDeviceId> default_output_device() override {
    return answered("default_output_device") ? default_device : std::nullopt;
  }
  bool mute_settable(audio_host::OutputDeviceId device) override {
    if (!answered("mute_settable")) return false;
    auto it = devices.find(device);
    return it != devices.end() && it->second.mute.has_value();
  }
  Result<bool> read_mute(audio_host::OutputDeviceId device) override {
    if (!answered("read_mute")) return std::unexpected(Error::no_answer);
    auto it = devices.find(device);
    if (it == devices.end() || !it->second.mute) return std::unexpected(Error::no_device);
    return *it->second.mute;
  }
  Result<void> write_mute(audio_host::OutputDeviceId device, bool muted) override {
    const bool answer = answered("write_mute");
    auto it = devices.find(device);
    if (it == devices.end() || !it->second.mute) {
      return std::unexpected(answer ? Error::no_device : Error::no_answer);
    }
    if (it->second.fail_writes) {
      return std::unexpected(answer ? Error::refused : Error::no_answer);
    }
    if (answer || unanswered_writes_land) {
      it->second.mute = muted;
      writes.push_back({device, std::nullopt, muted ? 1.0F : 0.0F});
    }
    if (!answer) return std::unexpected(Error::no_answer);
    return {};
  }
  bool volume_settable(audio_host::OutputDeviceId device, std::uint32_t element) override {
    if (!answered("volume_settable")) return false;
    auto it = devices.find(device);
    return it != devices.end() && it->second.volumes.contains(element);
  }
  Result<float> read_volume(audio_host::OutputDeviceId device, std::uint32_t element) override {
    if (!answered("read_volume")) return std::unexpected(Error::no_answer);
    auto it = devices.find(device);
    if (it == devices.end() || !it->second.volumes.contains(element)) {
      return std::unexpected(Error::no_device);
    }
    return it->second.volumes.at(element);
  }
  Result<void> write_volume(audio_host::OutputDeviceId device, std::uint32_t element,
                            float volume) override {
    const bool answer = answered("write_volume");
    auto it = devices.find(device);
    if (it == devices.end() || !it->second.volumes.contains(element)) {
      return std::unexpected(answer ? Error::no_device : Error::no_answer);
    }
    if (it->second.fail_writes) {
      return std::unexpected(answer ? Error::refused : Error::no_answer);
    }
    if (answer || unanswered_writes_land) {
      it->second.volumes[element] = volume;
      writes.push_back({device, element, volume});
    }
    if (!answer) return std::unexpected(Error::no_answer);
    return {};
  }

 private:
  bool answered(std::string_view call) { return !unreachable && (!answers || answers(call)); }
};

}  // namespace brisel::test
