#include "shell/gtk/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace brisel::shell::gtk {

namespace {

bool make_address(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool set_close_on_exec(int fd, bool close) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFD, close ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC)) == 0;
}

// A descriptor that survived an exec: it has no close-on-exec flag, which this program sets on
// every socket it makes.
bool is_inherited(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

bool is_listening_socket_at(int fd, const sockaddr_un& address) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX) {
    return false;
  }
  length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM) {
    return false;
  }
  length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) != 0 || value == 0) {
    return false;
  }
  sockaddr_un bound{};
  length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return false;
  return std::strncmp(bound.sun_path, address.sun_path, sizeof bound.sun_path) == 0;
}

// The guard's socket, listening at `address`, when the program this process replaced handed it
// over; -1 when none was inherited. The descriptor is made close-on-exec and non-blocking again.
int inherited_guard(const sockaddr_un& address) {
  std::error_code error;
  std::filesystem::directory_iterator descriptors("/proc/self/fd", error);
  if (error) return -1;
  for (const auto& entry : descriptors) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (failure != std::errc() || end != name.data() + name.size()) continue;
    if (fd <= STDERR_FILENO || !is_inherited(fd) || !is_listening_socket_at(fd, address)) {
      continue;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        !set_close_on_exec(fd, true)) {
      continue;
    }
    return fd;
  }
  return -1;
}

// The guard's folder must be the user's own and closed to others: in a folder that others can
// write to, anyone could plant a listener where a second launch knocks, or take the place of
// ours.
std::optional<std::string> foreign_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return "the runtime folder " + folder.string() + " cannot be read: " + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) return "the runtime folder " + folder.string() + " is no folder";
  if (info.st_uid != ::getuid()) {
    return "the runtime folder " + folder.string() + " belongs to another user (uid " +
           std::to_string(info.st_uid) + ")";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8] = {};
    std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777U);
    return "the runtime folder " + folder.string() + " can be written by other users (mode " +
           mode + ")";
  }
  return std::nullopt;
}

// How a knock went: another instance of this user answered, a listener of another user (or one
// that does not say whose it is) did and was sent nothing, the listener takes no further
// connection now (its backlog is full), or the connect failed with `error`.
struct Knock {
  enum class Outcome { answered, stranger, busy, failed };
  Outcome outcome = Outcome::failed;
  int error = 0;
  std::optional<uid_t> listener;

  static Knock failed(int number) { return {Outcome::failed, number, std::nullopt}; }
  static Knock stranger(std::optional<uid_t> user) { return {Outcome::stranger, 0, user}; }
  static Knock answered() { return {Outcome::answered, 0, std::nullopt}; }
  static Knock busy() { return {Outcome::busy, 0, std::nullopt}; }
};

Knock knock(const sockaddr_un& address) {
  // Without blocking: a connect to a listener whose backlog is full would wait until it takes a
  // connection, for good when its process is stuck.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Knock::failed(errno);
  Knock result;
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    result = errno == EAGAIN ? Knock::busy() : Knock::failed(errno);
  } else if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    result = Knock::stranger(std::nullopt);
  } else if (credentials.uid != ::getuid()) {
    result = Knock::stranger(credentials.uid);
  } else {
    // The message carries nothing: a second launch's arguments and folder are ignored. The
    // first instance may have closed the connection already; that must not end this launch
    // with SIGPIPE.
    const char message[] = "activate\n";
    (void)!::send(fd, message, sizeof message - 1, MSG_NOSIGNAL);
    result = Knock::answered();
  }
  ::close(fd);
  return result;
}

}  // namespace

std::filesystem::path SingleInstance::default_socket_path() {
  return std::filesystem::path(g_get_user_runtime_dir()) / "com.parlwise.brisel.socket";
}

std::variant<SingleInstance::Acquired, SingleInstance::AnotherInstanceRuns, SingleInstance::Failed>
SingleInstance::acquire(const std::filesystem::path& socket_path,
                        std::function<void()> on_second_launch) {
  sockaddr_un address{};
  if (!make_address(socket_path, address)) {
    return Failed{"the single-instance socket path is too long"};
  }
  if (const int handed_over = inherited_guard(address); handed_over >= 0) {
    return std::make_unique<SingleInstance>(Key{}, handed_over, socket_path,
                                            std::move(on_second_launch));
  }
  if (auto foreign = foreign_folder(socket_path.parent_path())) return Failed{std::move(*foreign)};
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Knock knocked = knock(address);
    if (knocked.outcome == Knock::Outcome::answered) return AnotherInstanceRuns{};
    // Only this user can have put a listener in this folder: an instance that takes no knocks
    // now (still starting, or stuck) is another instance all the same, only not brought forward.
    if (knocked.outcome == Knock::Outcome::busy) return AnotherInstanceRuns{};
    if (knocked.outcome == Knock::Outcome::stranger) {
      return Failed{"the single-instance socket " + socket_path.string() +
                    (knocked.listener ? " is held by another user (uid " +
                                            std::to_string(*knocked.listener) + ")"
                                      : " is held by a listener that does not say whose it is")};
    }
    if (knocked.error == ECONNREFUSED) {
      ::unlink(socket_path.c_str());  // left behind by an instance that died
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Failed{std::strerror(errno)};
    const mode_t previous = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bind_error = errno;
    ::umask(previous);
    if (bound == 0 && ::listen(fd, 8) == 0) {
      return std::make_unique<SingleInstance>(Key{}, fd, socket_path, std::move(on_second_launch));
    }
    ::close(fd);
    if (bound == 0 || bind_error != EADDRINUSE) return Failed{std::strerror(bind_error)};
    // Another instance bound between our knock and our bind: knock again.
  }
  return Failed{"the single-instance socket is busy"};
}

SingleInstance::SingleInstance(Key, int fd, std::filesystem::path path,
                               std::function<void()> on_second_launch)
    : fd_(fd), path_(std::move(path)), on_second_launch_(std::move(on_second_launch)) {
  source_ = g_unix_fd_add(fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&on_readable), this);
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release() {
  if (source_ != 0) {
    g_source_remove(source_);
    source_ = 0;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }
}

void SingleInstance::hand_over_across(const std::function<void()>& exec_program) const {
  // Without the flag cleared the socket would close with the exec, and the guard with it.
  const bool inheritable = fd_ >= 0 && set_close_on_exec(fd_, false);
  exec_program();
  if (inheritable) set_close_on_exec(fd_, true);
}

int SingleInstance::on_readable(int fd, unsigned, void* data) {
  auto* self = static_cast<SingleInstance*>(data);
  const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return G_SOURCE_CONTINUE;
  // Only a process of the same user may bring the window forward.
  ucred credentials{};
  socklen_t length = sizeof credentials;
  const bool same_user = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                         credentials.uid == ::getuid();
  ::close(peer);
  if (same_user && self->on_second_launch_) self->on_second_launch_();
  return G_SOURCE_CONTINUE;
}

}  // namespace brisel::shell::gtk
