#include "shell/gtk/single_instance.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// 0 when another instance answered, else the errno of the failed connect.
int knock(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int result = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    result = errno;
  } else {
    // The message carries nothing: a second launch's arguments and folder are ignored.
    const char message[] = "activate\n";
    (void)!::write(fd, message, sizeof message - 1);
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
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int knocked = knock(address);
    if (knocked == 0) return AnotherInstanceRuns{};
    if (knocked == ECONNREFUSED) {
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
