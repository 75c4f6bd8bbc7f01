#pragma once

#include <string_view>

namespace brisel::support {

// Writes one line "[brisel] <text>" to standard error. Lines from several threads never mix.
void log_line(std::string_view text);

}  // namespace brisel::support
