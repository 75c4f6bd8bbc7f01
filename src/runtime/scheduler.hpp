#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "runtime/asio.hpp"
#include "runtime/clock.hpp"

namespace brisel::runtime {

// Runs closures after a delay. Delayed work is never cancelled: a closure that has become
// stale checks that for itself when it runs (the controller's generation numbers do this).
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// Timers of the async runtime.
class AsioScheduler final : public Scheduler {
 public:
  explicit AsioScheduler(asio::any_io_executor executor) : executor_(std::move(executor)) {}
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;

 private:
  asio::any_io_executor executor_;
};

// A scheduler driven by a ManualClock: work runs only inside advance(), in the order of its
// due time and, for equal times, of posting. Work posted by running work runs in the same
// advance() when it falls due within it.
class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(ManualClock& clock) : clock_(clock) {}
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;

  // Moves the clock forward by `by`, running everything that falls due on the way.
  void advance(std::chrono::milliseconds by);
  [[nodiscard]] std::size_t pending() const;

 private:
  using Key = std::pair<MonotonicTime, std::uint64_t>;
  ManualClock& clock_;
  mutable std::mutex mutex_;
  std::map<Key, std::function<void()>> queue_;
  std::uint64_t sequence_ = 0;
};

}  // namespace brisel::runtime
