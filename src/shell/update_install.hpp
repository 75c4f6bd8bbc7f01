#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "state/update_install_error.hpp"
#include "support/files.hpp"

namespace brisel::shell {

// Writes an update package (the new executable, verified before it gets here) beside the
// executable and renames it over it, so that the old file stays whole until the rename. A
// failure is not_installed.
std::expected<void, state::InstallError> install_executable(const std::filesystem::path& executable,
                                                            std::string_view package);

// The running program's executable. Read it while the file is still in place: once it has been
// replaced, the link names the old, deleted file.
std::filesystem::path current_executable();

// Gives the calling thread a table of descriptors of its own, a copy of the process's, and marks
// every descriptor in it beyond standard input, output and error close-on-exec, so that a program
// that this thread starts in place of the process inherits none of them but those handed over
// afterwards on purpose. What the other threads open from then on goes into the process's
// table, which is left as it was. The error says why that could not be done.
std::expected<void, support::IoError> close_descriptors_on_exec();

// Starts `executable` in place of this process, with no arguments and the same environment.
// Returns only when that failed: the system's error.
support::IoError exec_program(const std::filesystem::path& executable);

}  // namespace brisel::shell
