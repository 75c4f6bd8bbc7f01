#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "learn/watcher.hpp"
#include "platform/accessibility.hpp"
#include "runtime/asio.hpp"
#include "runtime/clock.hpp"
#include "support/shared_ref.hpp"

namespace brisel::learn {

// The auto-learn watches of the running program, each on the blocking pool. A watch spends most
// of its time waiting between two looks at the field; a stop wakes every waiting watch, which
// then ends at once, so that the pool is free as soon as the program ends. A watch shares the
// watches and what they read with whoever made them, so it may outlive its maker.
class Watches : public std::enable_shared_from_this<Watches> {
 public:
  struct Parts {
    runtime::asio::thread_pool& pool;  // which ends every watch before it goes
    support::SharedRef<platform::Accessibility> accessibility;
    const runtime::Clock& clock;
    // The controller's learn generation; a watch of an older one ends at its next look.
    std::function<std::uint64_t()> generation;
    std::function<void(std::vector<std::string>)> learned;
    WatchTimings timings{};
  };

  static support::SharedRef<Watches> create(Parts parts);
  ~Watches() = default;
  Watches(const Watches&) = delete;
  Watches& operator=(const Watches&) = delete;

  // Watches the field that received `inserted` (see learn_watcher); once stopped, does nothing.
  void start(std::string inserted, std::uint64_t generation);

  // Ends every watch at once, waiting ones included, and starts none any more. Returns without
  // waiting for them.
  void stop() { stop_.request_stop(); }

 private:
  explicit Watches(Parts parts) : parts_(std::move(parts)) {}

  // Waits `duration`, or less when stopped meanwhile; false when stopped.
  bool wait(std::chrono::milliseconds duration);

  Parts parts_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
};

}  // namespace brisel::learn
