/*
 * Saves private store files by way of a temporary file and turns a failure into the localized
 * message for the user.
 */
#include "state/history_store_file.hpp"

#include "state/i18n.hpp"
#include "support/files.hpp"

namespace brisel::state {

std::string save_error_text(const std::filesystem::path& path, std::string_view error) {
  const std::string file = path.string();
  return t_args("error.save", {{"file", file}, {"error", error}});
}

std::expected<void, std::string> write_private_store_file(const std::filesystem::path& path,
                                                          std::string_view text) {
  auto temporary = path;
  // The extension gets its own dot, so "history.json" is written as "history.json.tmp" in the same
  // folder.
  temporary.replace_extension("json.tmp");
  auto written =
      support::write_file_atomically(path, temporary, text, support::FileMode::owner_only);
  if (!written) {
    return std::unexpected(save_error_text(path, written.error().error.message));
  }
  return {};
}

}  // namespace brisel::state
