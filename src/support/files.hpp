#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brisel::support {

// A failed file operation: the system's error number, which the place that shows the error
// puts into words (in the UI language for the user, in English for the log).
struct IoError {
  int code = 0;  // an errno value, e.g. ENOSPC
  // The system's description in English, e.g. "No such file or directory": the C locale's,
  // whatever locale the process runs in.
  [[nodiscard]] std::string message() const;
  bool operator==(const IoError&) const = default;
};

enum class FileMode {
  standard,    // 0666 less the umask
  owner_only,  // 0600 from the moment the file exists
};

std::expected<std::string, IoError> read_file(const std::filesystem::path& path);

// Writes bytes to a file directly (created or truncated), with the given mode for a new file.
std::expected<void, IoError> write_file(const std::filesystem::path& path, std::string_view bytes,
                                        FileMode mode);

// Where an atomic write failed: writing the temporary file, renaming it over the target, or
// flushing the folder that records the rename (the new file is then in place, but may not
// survive a crash).
enum class AtomicWriteStep { write_temporary, rename, sync_folder };

struct AtomicWriteError {
  AtomicWriteStep step;
  IoError error;
};

// Replaces `path` whole: the bytes go to `temporary` (created fresh with `mode`, flushed to
// disk), which one rename then moves over `path`; then the folder is flushed so that the
// rename itself survives a crash. A failure before the rename leaves `path` as it was and
// removes the temporary file.
// `before_rename` lets tests fail between the two steps.
std::expected<void, AtomicWriteError> write_file_atomically(
    const std::filesystem::path& path, const std::filesystem::path& temporary,
    std::string_view bytes, FileMode mode,
    const std::function<std::expected<void, IoError>()>& before_rename = {});

// Creates a new file with the bytes, flushed to disk, unless something is at `path` already:
// answers false then and leaves it alone.
std::expected<bool, IoError> write_new_file(const std::filesystem::path& path,
                                            std::string_view bytes, FileMode mode);

// Renames a file or folder unless something is at `to` already: answers false then, and `from`
// stays where it is. Never replaces anything, also where the file system cannot say so in one
// step (a file is then linked to its new name and unlinked from the old one).
std::expected<bool, IoError> rename_unless_taken(const std::filesystem::path& from,
                                                 const std::filesystem::path& to);

// Creates a folder and its missing parents; new folders get mode 0700.
std::expected<void, IoError> create_private_directories(const std::filesystem::path& path);

}  // namespace brisel::support
