#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio_host/audio_host.hpp"

namespace brisel::test {

// One device of the fake host and how it answers.
struct FakeInputDevice {
  audio_host::DeviceId id = 0;
  std::optional<std::string> name;  // none: the name cannot be read
  bool offers_input = true;
  std::expected<audio_host::InputConfig, audio_host::DefaultStreamConfigError> config =
      audio_host::InputConfig{1, 16'000, 160, 160, audio_host::SampleFormat::F32};
  std::optional<audio_host::BuildStreamError> build_error;
};

// An audio host in memory. Tests set up its devices, then drive the running stream by hand:
// `deliver` calls its data callback, `report_error` its error handler.
class FakeAudioHost final : public audio_host::AudioHost {
 public:
  std::vector<FakeInputDevice> devices;
  std::optional<audio_host::DeviceId> default_device;
  bool list_fails = false;
  std::chrono::milliseconds build_delay{0};  // how long building a stream takes

  std::expected<std::vector<audio_host::DeviceId>, std::string> audio_device_ids() override;
  std::expected<std::string, std::string> input_device_name(audio_host::DeviceId id) override;
  std::vector<audio_host::SupportedInputConfig> supported_input_configs(
      audio_host::DeviceId id) override;
  std::optional<audio_host::DeviceId> default_input_device() override;
  std::expected<audio_host::InputConfig, audio_host::DefaultStreamConfigError> default_input_config(
      const audio_host::Device& device) override;
  std::expected<std::unique_ptr<audio_host::InputStream>, audio_host::BuildStreamError>
  build_input_stream(const audio_host::Device& device, const audio_host::StreamRequest& request,
                     audio_host::DataCallback on_data, audio_host::ErrorCallback on_error) override;

  // Calls the running stream's callbacks; false when no stream runs.
  bool deliver(const audio_host::SampleBuffer& buffer);
  bool report_error(const audio_host::StreamError& error);

  [[nodiscard]] int live_streams() const { return live_streams_.load(); }
  [[nodiscard]] int streams_built() const { return streams_built_.load(); }
  [[nodiscard]] std::optional<audio_host::Device> last_opened() const;
  [[nodiscard]] std::optional<audio_host::StreamRequest> last_request() const;
  // The name of the thread that built the last stream.
  [[nodiscard]] std::string builder_thread_name() const;

 private:
  class Stream;
  const FakeInputDevice* find(audio_host::DeviceId id) const;

  mutable std::mutex mutex_;  // guards the callbacks of the running stream and the records
  audio_host::DataCallback on_data_;
  audio_host::ErrorCallback on_error_;
  Stream* running_ = nullptr;
  std::optional<audio_host::Device> last_opened_;
  std::optional<audio_host::StreamRequest> last_request_;
  std::string builder_thread_name_;
  std::atomic<int> live_streams_{0};
  std::atomic<int> streams_built_{0};
};

}  // namespace brisel::test
