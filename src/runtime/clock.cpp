/*
 * Reads time either from the system's steady and wall clocks or from two stored readings that one
 * mutex guards and one call moves together.
 */
#include "runtime/clock.hpp"

#include "support/time.hpp"

namespace brisel::runtime {

MonotonicTime SystemClock::monotonic_now() const { return std::chrono::steady_clock::now(); }

std::int64_t SystemClock::wall_millis() const { return support::now_millis(); }

// The monotonic reading starts an hour past its zero point, so a time up to an hour earlier is
// still not negative.
ManualClock::ManualClock(std::int64_t wall_start_millis)
    : monotonic_(MonotonicTime{} + std::chrono::hours(1)), wall_(wall_start_millis) {}

MonotonicTime ManualClock::monotonic_now() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

std::int64_t ManualClock::wall_millis() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void ManualClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  monotonic_ += by;
  wall_ += by.count();
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace brisel::runtime
