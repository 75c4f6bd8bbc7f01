#pragma once

#include <cstdint>

namespace brisel::support {

// Milliseconds since the Unix epoch, from the wall clock.
std::int64_t now_millis();

}  // namespace brisel::support
