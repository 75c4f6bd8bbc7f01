#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brisel::platform {

// The application whose window has the focus, as the window system names it. On X11 the
// window is the one in _NET_ACTIVE_WINDOW: `id` is its WM_CLASS class, `name` the
// application's name and `pid` its _NET_WM_PID (0 when unknown).
struct FrontmostWindow {
  std::string name;
  std::string id;
  std::int32_t pid = 0;
  std::uint64_t window = 0;
};

// The process of the focused window, and whether it is this program; 0 and false when there is
// none or it is unknown.
struct FrontmostProcess {
  std::int32_t pid = 0;
  bool is_self = false;
};

class FrontmostApp {
 public:
  virtual ~FrontmostApp() = default;

  // None when no window has the focus or the window system cannot be asked. Blocking.
  virtual std::optional<FrontmostWindow> frontmost() = 0;

  // The title of that window; none when it has none or it cannot be read. Blocking.
  virtual std::optional<std::string> window_title(const FrontmostWindow& window) = 0;
};

}  // namespace brisel::platform
