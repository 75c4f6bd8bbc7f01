#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace brisel::runtime {

using MonotonicTime = std::chrono::steady_clock::time_point;

// Time as the program reads it: a monotonic clock for durations and timers, and the wall
// clock in milliseconds since the Unix epoch for stored times. Tests drive ManualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual MonotonicTime monotonic_now() const = 0;
  [[nodiscard]] virtual std::int64_t wall_millis() const = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] MonotonicTime monotonic_now() const override;
  [[nodiscard]] std::int64_t wall_millis() const override;
};

// A clock that moves only when told to; both readings advance together.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t wall_start_millis = 1'700'000'000'000);
  [[nodiscard]] MonotonicTime monotonic_now() const override;
  [[nodiscard]] std::int64_t wall_millis() const override;
  void advance(std::chrono::milliseconds by);

 private:
  mutable std::mutex mutex_;
  MonotonicTime monotonic_;
  std::int64_t wall_;
};

// The process's system clock.
const Clock& system_clock();

}  // namespace brisel::runtime
