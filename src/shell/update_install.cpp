/*
 * Replaces the program's executable on disk and starts the new one in the same process, reporting
 * failures as values that carry the system's error code. A restart reads the executable's path
 * first, installs over it, then marks descriptors and executes. Those last two belong on one
 * thread, because the marks are made in that thread's own descriptor table.
 */
#include "shell/update_install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/files.hpp"

namespace brisel::shell {

// A failed read gives an empty path, which install_executable refuses with ENOENT.
std::filesystem::path current_executable() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::expected<void, support::IoError> close_descriptors_on_exec() {
  // The flags need Linux 5.11 (Debian 12 runs 6.1). An older kernel refuses them and with them
  // the restart; the installed update then starts with the next launch.
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_UNSHARE | CLOSE_RANGE_CLOEXEC) != 0) {
    return std::unexpected(support::IoError{errno});
  }
  return {};
}

support::IoError exec_program(const std::filesystem::path& executable) {
  // argv needs writable characters, hence the copy; the program gets its own path as argv[0].
  std::string path = executable.string();
  char* const argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  return support::IoError{errno};
}

std::expected<void, state::InstallError> install_executable(const std::filesystem::path& executable,
                                                            std::string_view package) {
  const auto failure = [](int code, std::string detail) {
    return std::unexpected(state::InstallError{.fault = state::InstallFault::not_installed,
                                               .cause = support::IoError{code},
                                               .detail = std::move(detail)});
  };
  if (executable.empty()) return failure(ENOENT, "the program's executable cannot be found");
  if (package.empty()) return failure(ENODATA, "the update package is empty");
  // Appending keeps the temporary in the same directory, since a rename cannot cross file systems:
  // "/opt/app" gives "/opt/app.update".
  auto temporary = executable;
  temporary += ".update";
  auto written =
      support::write_file_atomically(executable, temporary, package, support::FileMode::owner_only,
                                     [&]() -> std::expected<void, support::IoError> {
                                       // This names the temporary path, so it must run before the
                                       // rename.
                                       if (::chmod(temporary.c_str(), 0755) != 0) {
                                         return std::unexpected(support::IoError{errno});
                                       }
                                       return {};
                                     });
  if (!written) {
    // The removal's own error is dropped so that the caller gets the write's failure.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return failure(written.error().error.code, "cannot replace " + executable.string() + ": " +
                                                   written.error().error.message());
  }
  return {};
}

}  // namespace brisel::shell
