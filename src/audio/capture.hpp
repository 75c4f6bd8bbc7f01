#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_callback.hpp"
#include "audio/capture_cells.hpp"
#include "audio/native_thread.hpp"
#include "audio_host/audio_host.hpp"
#include "runtime/channel.hpp"

namespace brisel::audio {

// How long `start_capture` waits for the capture thread to open the device.
inline constexpr std::chrono::milliseconds kStartLimit{5000};

struct StopSignal {};

// One running microphone capture. Stopping it (also what destroying it does) signals the
// capture thread, which releases the stream and with it the audio sender, and waits for the
// thread to end. The cells stay readable afterwards.
class CaptureHandle {
 public:
  CaptureHandle(runtime::Sender<StopSignal> stop, std::string device_name,
                std::shared_ptr<CaptureCells> cells, NativeThread thread, std::uint32_t sample_rate,
                bool fallback);
  CaptureHandle(CaptureHandle&& other) noexcept;
  CaptureHandle& operator=(CaptureHandle&& other) noexcept;
  CaptureHandle(const CaptureHandle&) = delete;
  CaptureHandle& operator=(const CaptureHandle&) = delete;
  ~CaptureHandle() { stop(); }

  void stop();

  [[nodiscard]] const std::string& device_name() const { return device_name_; }
  [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
  // True when the configured device was not found and the default device is used instead.
  [[nodiscard]] bool fallback() const { return fallback_; }
  [[nodiscard]] const std::shared_ptr<CaptureCells>& cells() const { return cells_; }

 private:
  std::optional<runtime::Sender<StopSignal>> stop_;
  std::string device_name_;
  std::shared_ptr<CaptureCells> cells_;
  NativeThread thread_;
  std::uint32_t sample_rate_;
  bool fallback_;
};

// Opens the input device named `device_name` (the default input device when absent or when no
// device has that name) on a new "brisel-audio" thread and waits up to `start_limit` for its
// stream to run. Blocking: call it on the blocking pool. The error is a localized text shown to
// the user as it is.
std::expected<CaptureHandle, std::string> start_capture(
    std::shared_ptr<audio_host::AudioHost> host, std::optional<std::string> device_name,
    AudioSender sender, std::chrono::milliseconds start_limit = kStartLimit);

}  // namespace brisel::audio
