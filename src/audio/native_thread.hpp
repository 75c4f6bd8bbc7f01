#pragma once

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace brisel::audio {

// A named thread with a chosen stack size (std::thread offers neither). Joined when destroyed
// unless it was detached.
class NativeThread {
 public:
  // Starts `body`; the error is the operating system's description of the failure.
  static std::expected<NativeThread, std::string> start(const std::string& name,
                                                        std::size_t stack_size,
                                                        std::move_only_function<void()> body);
  NativeThread() = default;
  NativeThread(NativeThread&& other) noexcept;
  NativeThread& operator=(NativeThread&& other) noexcept;
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;
  ~NativeThread() { join(); }

  [[nodiscard]] bool joinable() const { return joinable_; }
  void join();
  void detach();

 private:
  pthread_t handle_{};
  bool joinable_ = false;
};

}  // namespace brisel::audio
