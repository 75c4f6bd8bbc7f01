#include "shell/access_control.hpp"

#include <algorithm>

namespace brisel::shell {

AccessControl AccessControl::app_windows() {
  AccessControl control;
  control.windows_ = {"main", "overlay", "briselbar", "scratchpad"};
  // The shell commands this shell offers the pages, all granted to the four windows. No
  // command of launch at login, global shortcuts, the URL opener or the updater is reachable
  // from a page, and no page may show, hide, move, resize or close a window; a transparent
  // window's page tells what it draws, which shapes the window where no compositor blends it.
  control.shell_commands_ = {
      "plugin:event|listen",          "plugin:event|unlisten",
      "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
      "plugin:window|set_shape",
  };
  return control;
}

std::expected<void, std::string> AccessControl::check(const CallOrigin& origin,
                                                      std::string_view command) const {
  const bool known_window =
      std::find(windows_.begin(), windows_.end(), origin.window_label) != windows_.end();
  const bool allowed = origin.local_page && known_window &&
                       (!is_shell_command(command) || shell_commands_.contains(command));
  if (allowed) {
    return {};
  }
  return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace brisel::shell
