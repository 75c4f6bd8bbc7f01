#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisel::state {

// The localized save error: "Could not save {file}: {error}".
std::string save_error_text(const std::filesystem::path& path, std::string_view error);

// Replaces a private store file whole: the text goes to the path with its extension replaced
// by "json.tmp", created with mode 0600, which is then renamed over the file. A failure
// answers the save error text naming the store file and leaves the file as it was.
std::expected<void, std::string> write_private_store_file(const std::filesystem::path& path,
                                                          std::string_view text);

}  // namespace brisel::state
