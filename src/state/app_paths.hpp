#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/files.hpp"

namespace brisel::state {

// The five store locations inside the application folder.
struct AppPaths {
  std::filesystem::path settings_path;
  std::filesystem::path secrets_path;
  std::filesystem::path history_path;
  std::filesystem::path audio_dir;
  std::filesystem::path scratchpad_path;
};

inline constexpr std::string_view application_id = "com.parlwise.brisel";

// The application folder: "com.parlwise.brisel" in the user's data directory, which is
// $XDG_DATA_HOME when that is an absolute path and ~/.local/share otherwise. The home folder is
// $HOME, else the one of the user's account entry; an error when neither names one.
std::expected<std::filesystem::path, std::string> application_folder();

// The same choice from given values (`home` none: no home folder is known), for tests.
std::expected<std::filesystem::path, std::string> application_folder_for(
    std::optional<std::string_view> xdg_data_home,
    const std::optional<std::filesystem::path>& home);

// The state folder: "com.parlwise.brisel" in the user's state directory, which is
// $XDG_STATE_HOME when that is an absolute path and ~/.local/state otherwise. What must outlive
// a session (a logout empties the runtime folder) but is no document of the user's lives here.
// The home folder as for the application folder; an error when none is known.
std::expected<std::filesystem::path, std::string> state_folder();

// The same choice from given values, for tests.
std::expected<std::filesystem::path, std::string> state_folder_for(
    std::optional<std::string_view> xdg_state_home,
    const std::optional<std::filesystem::path>& home);

AppPaths app_paths_in(const std::filesystem::path& folder);

// Creates the folder with its missing parents, new ones owner-only (0700). The setup step
// ignores a failure: the first save then reports it.
std::expected<void, support::IoError> prepare_application_folder(
    const std::filesystem::path& folder);

}  // namespace brisel::state
