#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::shell {

// Where a call comes from: the calling window's label and whether its page is one of the
// program's own (its scheme, host "localhost").
struct CallOrigin {
  std::string window_label;
  bool local_page = false;
};

// The access-control tables: one capability that grants the four windows the shell commands
// they use (events and window dragging). The program's own commands are open to those windows;
// nothing is answered for any other page or window.
class AccessControl {
 public:
  static AccessControl app_windows();

  // Nothing on error; else the shell's English refusal, "Command <name> not allowed by ACL".
  [[nodiscard]] std::expected<void, std::string> check(const CallOrigin& origin,
                                                       std::string_view command) const;

  [[nodiscard]] static bool is_shell_command(std::string_view command) {
    return command.starts_with("plugin:");
  }

 private:
  std::vector<std::string> windows_;
  std::set<std::string, std::less<>> shell_commands_;
};

}  // namespace brisel::shell
