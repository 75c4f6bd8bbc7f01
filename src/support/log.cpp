#include "support/log.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace brisel::support {

void log_line(std::string_view text) {
  std::string line = "[brisel] ";
  line.append(text);
  line.push_back('\n');
  // One write call per line keeps lines whole when threads log at once.
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) {
      return;
    }
    written += static_cast<std::size_t>(n);
  }
}

bool debug_enabled() {
  const char* value = std::getenv("BRISEL_DEBUG");
  return value != nullptr && *value != '\0';
}

void debug_line(std::string_view text) {
  if (debug_enabled()) {
    log_line(text);
  }
}

}  // namespace brisel::support
