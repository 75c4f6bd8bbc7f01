/*
 * Reads the wall clock, so a later call can return a smaller value.
 */
#include "support/time.hpp"

#include <chrono>

namespace brisel::support {

std::int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace brisel::support
