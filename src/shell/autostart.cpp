/*
 * Switches launch at login on and off by writing or removing one desktop entry, so the file's
 * presence is the whole state and nothing is cached. The two paths are fixed at construction, and
 * a path that could not be found stays empty until enabling refuses it. The entry's text is built
 * afresh on each write, with the executable's path quoted in three passes whose order matters.
 */
#include "shell/autostart.hpp"

#include <cstdlib>
#include <system_error>

#include "support/files.hpp"

namespace brisel::shell {

Autostart::Autostart(std::filesystem::path config_home, std::filesystem::path executable)
    : entry_(std::move(config_home) / "autostart" / "com.parlwise.brisel.desktop"),
      executable_(std::move(executable)) {}

Autostart Autostart::for_current_user() {
  std::filesystem::path config;
  // A relative or empty XDG_CONFIG_HOME fails the slash test and falls through to HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    config = std::filesystem::path(home) / ".config";
  }
  std::error_code error;
  // The error is dropped here: a failed read gives an empty path, which enable() turns into its
  // own error.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return Autostart(config, executable);
}

std::string quote_exec_argument(const std::string& argument) {
  const bool plain = argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos;
  std::string out;
  if (plain) {
    out = argument;
  } else {
    out = "\"";
    for (const char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  }
  // A literal percent sign is written twice in an Exec value.
  std::string escaped;
  for (const char c : out) {
    escaped.push_back(c);
    if (c == '%') escaped.push_back('%');
  }
  // In the desktop file itself a backslash is escaped once more.
  std::string file_form;
  // This pass runs last so that it also doubles the backslashes added by the quoting: /opt/a $b
  // becomes "/opt/a \$b" and then "/opt/a \\$b".
  for (const char c : escaped) {
    file_form.push_back(c);
    if (c == '\\') file_form.push_back('\\');
  }
  return file_form;
}

std::string Autostart::entry_text() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Parlwise Brisel\n"
         "Comment=Hold a key, speak, and your words appear in any app\n"
         "Exec=" +
         quote_exec_argument(executable_.string()) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> Autostart::enable() const {
  // With no config folder the entry is the relative path autostart/<name>, whose grandparent is
  // empty; without this test it would land in the working directory.
  if (executable_.empty() || entry_.parent_path().parent_path().empty()) {
    return std::unexpected(std::string("the autostart folder cannot be found"));
  }
  std::error_code error;
  std::filesystem::create_directories(entry_.parent_path(), error);
  if (error) {
    return std::unexpected(error.message());
  }
  auto temporary = entry_;
  temporary += ".tmp";
  if (auto written = support::write_file_atomically(entry_, temporary, entry_text(),
                                                    support::FileMode::standard);
      !written) {
    return std::unexpected(written.error().error.message());
  }
  return {};
}

std::expected<void, std::string> Autostart::disable() const {
  std::error_code error;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(entry_, error);
  if (error) {
    return std::unexpected(error.message());
  }
  return {};
}

bool Autostart::is_enabled() const {
  std::error_code error;
  return std::filesystem::is_regular_file(entry_, error);
}

}  // namespace brisel::shell
