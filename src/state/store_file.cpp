#include "state/store_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "state/i18n.hpp"
#include "support/overloaded.hpp"

namespace brisel::state {

std::filesystem::path temporary_store_path(const std::filesystem::path& path) {
  auto temporary = path;
  temporary.replace_extension("json.tmp");
  return temporary;
}

std::expected<void, SaveError> write_store_file(const std::filesystem::path& path,
                                                std::string_view json_text, StoreAccess access) {
  const auto mode =
      access == StoreAccess::private_ ? support::FileMode::owner_only : support::FileMode::standard;
  auto written = support::write_file_atomically(path, temporary_store_path(path), json_text, mode);
  if (!written) {
    return std::unexpected(SaveError{path, written.error().error});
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
  return std::unexpected(support::IoError{EEXIST});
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

namespace {

// The table key of a common cause of a failed file operation; none for the others.
std::optional<std::string_view> io_error_key(const support::IoError& error) {
  switch (error.code) {
    case ENOSPC:
    case EDQUOT:
      return "error.ioNoSpace";
    case EACCES:
    case EPERM:
      return "error.ioDenied";
    case EROFS:
      return "error.ioReadOnly";
    case ENOENT:
    case ENOTDIR:
      return "error.ioMissing";
    case EIO:
      return "error.ioFailed";
    default:
      return std::nullopt;
  }
}

// Words of the system or of the credential store as a sentence of their own, as the tables'
// causes are, so that every cause can end a sentence or stand before the next one.
std::string as_sentence(std::string text) {
  if (!text.empty() && !text.ends_with('.') && !text.ends_with('!') && !text.ends_with('?')) {
    text.push_back('.');
  }
  return text;
}

std::string io_words(std::string_view language, const support::IoError& error, bool isolating) {
  if (const auto key = io_error_key(error)) {
    return t_in(language, *key);
  }
  // The system's own description is a name in another language: isolated.
  std::string text = as_sentence(error.message());
  return isolating ? isolate(text) : text;
}

std::string save_words(std::string_view language, const SaveError& error, bool isolating) {
  const auto name = [isolating](const std::string& text) {
    return isolating ? isolate(text) : text;
  };
  const std::string cause =
      std::visit(support::Overloaded{
                     [&](const support::IoError& io) { return io_words(language, io, isolating); },
                     [&](const platform::CredentialError& credentials) {
                       return name(as_sentence(credentials.message));
                     }},
                 error.cause);
  return t_args_in(language, "error.save", {{"file", name(error.file.string())}, {"error", cause}});
}

}  // namespace

std::string io_error_text_in(std::string_view language, const support::IoError& error) {
  return io_words(language, error, true);
}

std::string io_error_log(const support::IoError& error) { return io_words("en", error, false); }

std::string save_error_text(const SaveError& error) {
  return save_error_text_in(current_ui_language(), error);
}

std::string save_error_text_in(std::string_view language, const SaveError& error) {
  return save_words(language, error, true);
}

std::string save_error_log(const SaveError& error) { return save_words("en", error, false); }

}  // namespace brisel::state
