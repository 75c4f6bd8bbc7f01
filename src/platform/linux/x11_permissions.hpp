#pragma once

#include "platform/permissions.hpp"

namespace brisel::platform::linux_x11 {

// X has no per-application grants: the microphone is always allowed, and synthetic keys and
// the key tap work exactly when the X server offers XTEST and XInput 2.2.
class X11Permissions final : public Permissions {
 public:
  [[nodiscard]] std::string microphone_permission() override;
  [[nodiscard]] bool accessibility_granted() override;
  [[nodiscard]] bool input_monitoring_granted() override;
};

// True when the display named by $DISPLAY offers XTEST and XInput 2.2 or later.
bool x_input_extensions_available();

}  // namespace brisel::platform::linux_x11
