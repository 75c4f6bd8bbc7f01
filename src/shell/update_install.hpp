#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisel::shell {

// Writes an update package (the new executable, verified before it gets here) beside the
// executable and renames it over it, so that the old file stays whole until the rename.
std::expected<void, std::string> install_executable(const std::filesystem::path& executable,
                                                    std::string_view package);

// The running program's executable.
std::filesystem::path current_executable();

}  // namespace brisel::shell
