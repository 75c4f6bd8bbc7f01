#pragma once

namespace brisel::platform {

// A running mouse tap, which reads the shared mouse-button cell.
class MouseTap {
 public:
  virtual ~MouseTap() = default;
  // The cell has changed; the tap follows it (a button turned off releases a pending press).
  virtual void setting_changed() = 0;
};

}  // namespace brisel::platform
