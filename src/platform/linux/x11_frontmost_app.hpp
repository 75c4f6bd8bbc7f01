#pragma once

#include <mutex>

#include "platform/frontmost_app.hpp"
#include "platform/linux/x11_display.hpp"

namespace brisel::platform::linux_x11 {

// The focused application from the window manager's _NET_ACTIVE_WINDOW: WM_CLASS, _NET_WM_PID
// and, when asked, _NET_WM_NAME (or WM_NAME).
class X11FrontmostApp final : public FrontmostApp {
 public:
  X11FrontmostApp();

  std::optional<FrontmostWindow> frontmost() override;
  std::optional<std::string> window_title(const FrontmostWindow& window) override;

 private:
  std::mutex mutex_;
  DisplayPtr display_;
};

}  // namespace brisel::platform::linux_x11
