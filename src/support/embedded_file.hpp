#pragma once

#include <span>
#include <string_view>

namespace brisel::support {

// A file compiled into the program by the build (tools/embed).
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

}  // namespace brisel::support
