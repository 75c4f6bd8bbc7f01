#include "state/store_file.hpp"

#include <unistd.h>

#include "state/i18n.hpp"

namespace brisel::state {

std::filesystem::path temporary_store_path(const std::filesystem::path& path) {
  auto temporary = path;
  temporary.replace_extension("json.tmp");
  return temporary;
}

std::expected<void, std::string> write_store_file(const std::filesystem::path& path,
                                                  std::string_view json_text, StoreAccess access) {
  const auto mode =
      access == StoreAccess::private_ ? support::FileMode::owner_only : support::FileMode::standard;
  auto written = support::write_file_atomically(path, temporary_store_path(path), json_text, mode);
  if (!written) {
    return std::unexpected(save_error(written.error().error, path));
  }
  return {};
}

void remove_store_temporaries(std::span<const std::filesystem::path> stores) {
  for (const auto& store : stores) {
    // unlink removes a file or a link, never a folder, and never what a link points to.
    (void)::unlink(temporary_store_path(store).c_str());
  }
}

std::string save_error(const support::IoError& error, const std::filesystem::path& path) {
  return t_args("error.save", {{"file", path.string()}, {"error", error.message}});
}

}  // namespace brisel::state
