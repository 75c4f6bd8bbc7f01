#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace brisel::support {
namespace {

IoError last_error() { return IoError{errno}; }

// Owns a file descriptor for the length of one write.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Closing can report a late write error, so it is checked once.
  std::expected<void, IoError> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      return std::unexpected(last_error());
    }
    return {};
  }

 private:
  int fd_;
};

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

mode_t mode_bits(FileMode mode) { return mode == FileMode::owner_only ? 0600 : 0666; }

std::expected<void, IoError> write_fd(Fd& fd, std::string_view bytes, bool sync) {
  if (auto written = write_all(fd.get(), bytes); !written) {
    return written;
  }
  if (sync && ::fsync(fd.get()) != 0) {
    return std::unexpected(last_error());
  }
  return fd.close();
}

// Flushes a folder's entries (a rename into it) to disk.
std::expected<void, IoError> sync_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    return std::unexpected(last_error());
  }
  if (::fsync(fd.get()) != 0) {
    return std::unexpected(last_error());
  }
  return fd.close();
}

}  // namespace

std::string IoError::message() const {
  // The C locale's texts are English; the process's own locale (GTK sets the user's) would give
  // the log the user's language.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  if (c_locale == nullptr) return "error " + std::to_string(code);
  return ::strerror_l(code, c_locale);
}

std::expected<std::string, IoError> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return std::unexpected(last_error());
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_error());
    }
    if (n == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::expected<void, IoError> write_file(const std::filesystem::path& path, std::string_view bytes,
                                        FileMode mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_bits(mode)));
  if (!fd.valid()) {
    return std::unexpected(last_error());
  }
  return write_fd(fd, bytes, false);
}

std::expected<void, AtomicWriteError> write_file_atomically(
    const std::filesystem::path& path, const std::filesystem::path& temporary,
    std::string_view bytes, FileMode mode,
    const std::function<std::expected<void, IoError>()>& before_rename) {
  const auto fail = [](AtomicWriteStep step, IoError error) {
    return std::unexpected(AtomicWriteError{step, std::move(error)});
  };
  // A leftover temporary file may carry wider permissions; start from a new one so that a
  // private file is never readable by others, not even for a moment.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
    return fail(AtomicWriteStep::write_temporary, last_error());
  }
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_bits(mode)));
  if (!fd.valid()) {
    return fail(AtomicWriteStep::write_temporary, last_error());
  }
  // From here on a failure removes the temporary file: what it holds of a write cut short by a
  // full disk would keep the disk full until the next save of the same file.
  const auto fail_removing = [&](AtomicWriteStep step, IoError error) {
    (void)::unlink(temporary.c_str());
    return fail(step, error);
  };
  if (auto written = write_fd(fd, bytes, true); !written) {
    return fail_removing(AtomicWriteStep::write_temporary, written.error());
  }
  if (before_rename) {
    if (auto hook = before_rename(); !hook) {
      return fail_removing(AtomicWriteStep::rename, hook.error());
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail_removing(AtomicWriteStep::rename, last_error());
  }
  if (auto synced = sync_folder(path.parent_path()); !synced) {
    return fail(AtomicWriteStep::sync_folder, synced.error());
  }
  return {};
}

std::expected<bool, IoError> write_new_file(const std::filesystem::path& path,
                                            std::string_view bytes, FileMode mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_bits(mode)));
  if (!fd.valid()) {
    if (errno == EEXIST) {
      return false;
    }
    return std::unexpected(last_error());
  }
  if (auto written = write_fd(fd, bytes, true); !written) {
    // A part of the bytes is not a copy of them: it goes again.
    (void)::unlink(path.c_str());
    return std::unexpected(written.error());
  }
  return true;
}

std::expected<bool, IoError> rename_unless_taken(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return std::unexpected(last_error());
  }
  // A file system that cannot rename without replacing: a second name for the file, which is
  // never made over an existing one, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) {
      return false;
    }
    return std::unexpected(last_error());
  }
  if (::unlink(from.c_str()) != 0) {
    const IoError error = last_error();
    (void)::unlink(to.c_str());
    return std::unexpected(error);
  }
  return true;
}

std::expected<void, IoError> create_private_directories(const std::filesystem::path& path) {
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(last_error());
    }
  }
  return {};
}

}  // namespace brisel::support
