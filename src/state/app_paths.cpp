#include "state/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace brisel::state {
namespace {

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string_view(value);
}

// $HOME, else the home directory of the user's account entry; none when neither names one.
std::optional<std::filesystem::path> home_directory() {
  if (const auto home = environment("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home);
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] != '\0') {
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

// The program's folder in the base directory an XDG variable names, which counts only as an
// absolute path (a relative one is invalid and must be ignored); else in `fallback` under home.
std::expected<std::filesystem::path, std::string> xdg_folder(
    std::optional<std::string_view> variable, const std::optional<std::filesystem::path>& home,
    const std::filesystem::path& fallback) {
  if (variable && !variable->empty() && variable->front() == '/') {
    return std::filesystem::path(*variable) / application_id;
  }
  // Without a home folder there is no place of the user's own for the files: a folder made
  // elsewhere would be shared or unwritable.
  if (!home) {
    return std::unexpected(std::string(
        "cannot find the home folder: HOME is not set and the user account names none"));
  }
  return *home / fallback / application_id;
}

}  // namespace

std::expected<std::filesystem::path, std::string> application_folder() {
  return application_folder_for(environment("XDG_DATA_HOME"), home_directory());
}

std::expected<std::filesystem::path, std::string> application_folder_for(
    std::optional<std::string_view> xdg_data_home,
    const std::optional<std::filesystem::path>& home) {
  return xdg_folder(xdg_data_home, home, std::filesystem::path(".local") / "share");
}

std::expected<std::filesystem::path, std::string> state_folder() {
  return state_folder_for(environment("XDG_STATE_HOME"), home_directory());
}

std::expected<std::filesystem::path, std::string> state_folder_for(
    std::optional<std::string_view> xdg_state_home,
    const std::optional<std::filesystem::path>& home) {
  return xdg_folder(xdg_state_home, home, std::filesystem::path(".local") / "state");
}

AppPaths app_paths_in(const std::filesystem::path& folder) {
  return AppPaths{folder / "settings.json", folder / "secrets.json", folder / "history.json",
                  folder / "audio", folder / "scratchpad.json"};
}

std::expected<void, support::IoError> prepare_application_folder(
    const std::filesystem::path& folder) {
  return support::create_private_directories(folder);
}

}  // namespace brisel::state
