#include "state/store_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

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

namespace {

// Enough for every kept copy of one second; more means something else is wrong.
constexpr int max_keep_attempts = 100;

std::string local_time_stamp(std::int64_t wall_millis) {
  const auto seconds = static_cast<std::time_t>(wall_millis / 1000);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) {
    return std::to_string(seconds);
  }
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
  return {text, length};
}

// Tries the kept-aside names in turn until `keep` takes one (true) or fails.
template <class Keep>
std::expected<std::filesystem::path, support::IoError> keep_under_new_name(
    const std::filesystem::path& path, const runtime::Clock& clock, Keep keep) {
  const std::int64_t now = clock.wall_millis();
  for (int attempt = 1; attempt <= max_keep_attempts; ++attempt) {
    const auto target = kept_aside_path(path, now, attempt);
    auto kept = keep(target);
    if (!kept) {
      return std::unexpected(std::move(kept.error()));
    }
    if (*kept) {
      return target;
    }
  }
  return std::unexpected(support::IoError{std::generic_category().message(EEXIST)});
}

}  // namespace

std::filesystem::path kept_aside_path(const std::filesystem::path& path, std::int64_t wall_millis,
                                      int attempt) {
  std::string name = path.stem().string() + ".kept-" + local_time_stamp(wall_millis);
  if (attempt > 1) {
    name += "-" + std::to_string(attempt);
  }
  name += path.extension().string();
  return path.parent_path() / name;
}

std::expected<std::filesystem::path, support::IoError> move_store_aside(
    const std::filesystem::path& path, const runtime::Clock& clock) {
  return keep_under_new_name(path, clock, [&path](const std::filesystem::path& target) {
    return support::rename_unless_taken(path, target);
  });
}

std::expected<std::optional<std::filesystem::path>, support::IoError> copy_store_aside(
    const std::filesystem::path& path, const runtime::Clock& clock) {
  auto bytes = support::read_file(path);
  if (!bytes) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored) && !std::filesystem::is_symlink(path, ignored)) {
      return std::nullopt;
    }
    return std::unexpected(std::move(bytes.error()));
  }
  // Private, whatever the store's own mode: the copy is for the user alone.
  auto kept = keep_under_new_name(path, clock, [&bytes](const std::filesystem::path& target) {
    return support::write_new_file(target, *bytes, support::FileMode::owner_only);
  });
  if (!kept) {
    return std::unexpected(std::move(kept.error()));
  }
  return std::optional(std::move(*kept));
}

std::string save_error(const support::IoError& error, const std::filesystem::path& path) {
  return t_args("error.save", {{"file", path.string()}, {"error", error.message}});
}

}  // namespace brisel::state
