#include "state/store_file.hpp"

#include <unistd.h>

#include <cerrno>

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

std::string io_error_text_in(std::string_view language, const support::IoError& error) {
  switch (error.code) {
    case ENOSPC:
    case EDQUOT:
      return t_in(language, "error.ioNoSpace");
    case EACCES:
    case EPERM:
      return t_in(language, "error.ioDenied");
    case EROFS:
      return t_in(language, "error.ioReadOnly");
    case ENOENT:
    case ENOTDIR:
      return t_in(language, "error.ioMissing");
    case EIO:
      return t_in(language, "error.ioFailed");
    default:
      return error.message();
  }
}

namespace {

std::string words(std::string_view language, const SaveError& error, bool isolating) {
  const auto name = [isolating](const std::string& text) {
    return isolating ? isolate(text) : text;
  };
  const std::string cause = std::visit(
      support::Overloaded{
          [&](const support::IoError& io) {
            const std::string text = io_error_text_in(language, io);
            // A system's own description is a name in another language: isolated.
            return text == io.message() ? name(text) : text;
          },
          [&](const platform::CredentialError& credentials) { return name(credentials.message); }},
      error.cause);
  return t_args_in(language, "error.save", {{"file", name(error.file.string())}, {"error", cause}});
}

}  // namespace

std::string save_error_text(const SaveError& error) {
  return save_error_text_in(current_ui_language(), error);
}

std::string save_error_text_in(std::string_view language, const SaveError& error) {
  return words(language, error, true);
}

std::string save_error_log(const SaveError& error) { return words("en", error, false); }

}  // namespace brisel::state
