#pragma once

#include <optional>
#include <string>

namespace brisel::state {

// A downloaded, verified update waiting to be installed. Never written to disk.
struct PendingUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string bytes;  // the verified package
};

}  // namespace brisel::state
