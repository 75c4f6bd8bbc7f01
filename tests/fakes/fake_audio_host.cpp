/*
 * Keeps input devices in memory and lets a test drive the stream that was opened on them. Building
 * a stream stores the caller's two callbacks and marks that stream as the running one; `deliver`
 * and `report_error` then call those callbacks on the test's own thread. Destroying the running
 * stream drops the callbacks, after which both report that nothing runs. One mutex guards the
 * callbacks and the records of the last build, while the device list is read without it.
 */
#include "fakes/fake_audio_host.hpp"

#include <pthread.h>

#include <array>
#include <thread>

namespace brisel::test {

using namespace audio_host;

// Owns no audio; its lifetime is what counts. The host must outlive it, because the destructor
// locks the host's mutex and changes its fields.
class FakeAudioHost::Stream final : public InputStream {
 public:
  explicit Stream(FakeAudioHost& host) : host_(host) { ++host_.live_streams_; }
  ~Stream() override {
    const std::lock_guard guard(host_.mutex_);
    // Only the newest stream is the running one. If stream B was built while A still lived,
    // destroying A must leave B's callbacks in place.
    if (host_.running_ == this) {
      host_.running_ = nullptr;
      host_.on_data_ = nullptr;
      host_.on_error_ = nullptr;
    }
    --host_.live_streams_;
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

 private:
  FakeAudioHost& host_;
};

// The pointer goes into `devices`, so it holds only until that vector is changed.
const FakeInputDevice* FakeAudioHost::find(DeviceId id) const {
  for (const auto& device : devices) {
    if (device.id == id) {
      return &device;
    }
  }
  return nullptr;
}

std::expected<std::vector<DeviceId>, std::string> FakeAudioHost::audio_device_ids() {
  if (list_fails) {
    return std::unexpected("device list unavailable");
  }
  std::vector<DeviceId> ids;
  for (const auto& device : devices) {
    ids.push_back(device.id);
  }
  return ids;
}

std::expected<std::string, std::string> FakeAudioHost::input_device_name(DeviceId id) {
  const auto* device = find(id);
  if (device == nullptr || !device->name) {
    return std::unexpected("no name");
  }
  return *device->name;
}

std::vector<SupportedInputConfig> FakeAudioHost::supported_input_configs(DeviceId id) {
  const auto* device = find(id);
  if (device == nullptr || !device->offers_input) {
    return {};
  }
  return {SupportedInputConfig{1, 8'000, 48'000, 64, 4096, SampleFormat::F32}};
}

std::optional<DeviceId> FakeAudioHost::default_input_device() { return default_device; }

std::expected<InputConfig, DefaultStreamConfigError> FakeAudioHost::default_input_config(
    const Device& device) {
  const auto* found = find(device.id);
  if (found == nullptr) {
    return std::unexpected(
        DefaultStreamConfigError{DefaultStreamConfigError::Kind::DeviceNotAvailable, {}});
  }
  // Passes on the device's scripted value, which may itself be an error.
  return found->config;
}

std::expected<std::unique_ptr<InputStream>, BuildStreamError> FakeAudioHost::build_input_stream(
    const Device& device, const StreamRequest& request, DataCallback on_data,
    ErrorCallback on_error) {
  // Sleeps before the mutex is taken, so an earlier stream can still be driven while this build
  // waits.
  std::this_thread::sleep_for(build_delay);
  const auto* found = find(device.id);
  if (found == nullptr) {
    return std::unexpected(BuildStreamError{BuildStreamError::Kind::DeviceNotAvailable, {}});
  }
  // A failed build returns before anything is recorded: the running stream, the last request and
  // the build count stay as they were.
  if (found->build_error) {
    return std::unexpected(*found->build_error);
  }
  // Created before the lock is taken. The live count is atomic, so the constructor needs no mutex.
  auto stream = std::make_unique<Stream>(*this);
  const std::lock_guard guard(mutex_);
  on_data_ = std::move(on_data);
  on_error_ = std::move(on_error);
  running_ = stream.get();
  last_opened_ = device;
  last_request_ = request;
  // Linux thread names take at most 16 bytes with the ending null, so this size fits any of them.
  // The zero fill leaves an empty name if the call fails.
  std::array<char, 16> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  builder_thread_name_ = name.data();
  ++streams_built_;
  return stream;
}

// The callback runs with the mutex held, so a stream being destroyed on another thread waits for
// it to end. The callback itself must not destroy the stream or call a host method that locks,
// since the mutex is not recursive.
bool FakeAudioHost::deliver(const SampleBuffer& buffer) {
  const std::lock_guard guard(mutex_);
  if (!on_data_) {
    return false;
  }
  on_data_(buffer);
  return true;
}

bool FakeAudioHost::report_error(const StreamError& error) {
  const std::lock_guard guard(mutex_);
  if (!on_error_) {
    return false;
  }
  on_error_(error);
  return true;
}

std::optional<Device> FakeAudioHost::last_opened() const {
  const std::lock_guard guard(mutex_);
  return last_opened_;
}

std::string FakeAudioHost::builder_thread_name() const {
  const std::lock_guard guard(mutex_);
  return builder_thread_name_;
}

std::optional<StreamRequest> FakeAudioHost::last_request() const {
  const std::lock_guard guard(mutex_);
  return last_request_;
}

}  // namespace brisel::test
