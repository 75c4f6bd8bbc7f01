#pragma once

#include <cstdint>

#include "platform/frontmost_app.hpp"

namespace brisel::platform {

// Giving the keyboard focus back to another application's window.
class WindowFocus {
 public:
  virtual ~WindowFocus() = default;

  // The process of the focused window and whether it is this program. Blocking.
  virtual FrontmostProcess frontmost_process() = 0;

  // Asks the window manager to activate the topmost window of the process `pid`; false when
  // the process has no window (any more). Blocking.
  virtual bool activate_process(std::int32_t pid) = 0;
};

}  // namespace brisel::platform
