#pragma once

#include <string>

namespace brisel::platform {

// What the system allows this program. Each call asks afresh.
class Permissions {
 public:
  virtual ~Permissions() = default;
  // "notDetermined", "restricted", "denied" or "granted".
  [[nodiscard]] virtual std::string microphone_permission() = 0;
  // Synthetic keys and reading the focused element.
  [[nodiscard]] virtual bool accessibility_granted() = 0;
  // Listening to keys and buttons of every application.
  [[nodiscard]] virtual bool input_monitoring_granted() = 0;
};

}  // namespace brisel::platform
