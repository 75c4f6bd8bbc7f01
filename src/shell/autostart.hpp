#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brisel::shell {

// Launch at login as an XDG autostart entry: <config>/autostart/com.parlwise.brisel.desktop
// starting the program's executable with no arguments.
class Autostart {
 public:
  Autostart(std::filesystem::path config_home, std::filesystem::path executable);

  // Reads $XDG_CONFIG_HOME (else ~/.config) and /proc/self/exe.
  static Autostart for_current_user();

  std::expected<void, std::string> enable() const;
  std::expected<void, std::string> disable() const;
  [[nodiscard]] bool is_enabled() const;
  [[nodiscard]] const std::filesystem::path& entry_path() const { return entry_; }

  // The entry's text; the Exec value is quoted by the desktop-entry rules.
  [[nodiscard]] std::string entry_text() const;

 private:
  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

// Quotes one argument of a desktop entry's Exec key.
std::string quote_exec_argument(const std::string& argument);

}  // namespace brisel::shell
