#include "support/time.hpp"

#include "runtime/clock.hpp"

namespace brisel::support {

std::int64_t now_millis() { return runtime::system_clock().wall_millis(); }

}  // namespace brisel::support
