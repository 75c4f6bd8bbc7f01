#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace brisel::platform::linux_x11 {

// A named thread of a tap whose waits a stop request or a wake-up interrupts. The body runs
// until it sees stopping(); the destructor asks it to stop and joins it.
class TapThread {
 public:
  enum class Woke { input, wake, timeout, stop };

  // Starts the thread at once; `body` must return soon after stopping() turns true.
  TapThread(std::string name, std::function<void(TapThread&)> body);
  ~TapThread();
  TapThread(const TapThread&) = delete;
  TapThread& operator=(const TapThread&) = delete;

  // Interrupts the current or the next wait with Woke::wake. From any thread.
  void wake() const;

  [[nodiscard]] bool stopping() const { return stop_.load(); }

  // Waits until `fd` (when not negative) is readable, wake() was called, the thread is asked to
  // stop, or the timeout (none: no limit) passed. Called on the thread only.
  Woke wait(int fd, std::optional<std::chrono::milliseconds> timeout);

 private:
  int event_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::function<void(TapThread&)> body_;
  std::string name_;
  std::thread thread_;
};

}  // namespace brisel::platform::linux_x11
