#pragma once

#include <string_view>

namespace brisel::support {

// Writes one line "[brisel] <text>" to standard error. Lines from several threads never mix.
void log_line(std::string_view text);

// Whether debug lines are written: BRISEL_DEBUG is set and not empty.
bool debug_enabled();

// Writes a log line only when debug lines are on (for timings an outside observer compares).
void debug_line(std::string_view text);

}  // namespace brisel::support
