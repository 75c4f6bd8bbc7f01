#pragma once

#include <mutex>
#include <optional>

#include "platform/permissions.hpp"

namespace brisel::platform::linux_x11 {

// X has no per-application grants: the microphone is always allowed, and synthetic keys and
// the key tap work exactly when the X server offers XTEST and XInput 2.2. A server's
// extensions do not change while it runs, so the first answer from a server that could be
// reached is kept: every snapshot asks, and must not open a connection each time.
class X11Permissions final : public Permissions {
 public:
  [[nodiscard]] std::string microphone_permission() override;
  [[nodiscard]] bool accessibility_granted() override;
  [[nodiscard]] bool input_monitoring_granted() override;

 private:
  bool extensions_available();

  std::mutex mutex_;
  std::optional<bool> known_;
};

// Whether the display named by $DISPLAY offers XTEST and XInput 2.2 or later; none when it
// cannot be reached.
std::optional<bool> x_input_extensions_available();

}  // namespace brisel::platform::linux_x11
