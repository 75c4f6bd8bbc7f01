#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace brisel::shell::gtk {

// The single-instance guard: a Unix socket in the user's runtime folder. The first instance
// listens on it; a later launch connects, asks the first to come forward and ends.
class SingleInstance {
 public:
  struct AnotherInstanceRuns {};
  struct Failed {
    std::string message;
  };
  using Acquired = std::unique_ptr<SingleInstance>;

  // `on_second_launch` runs on the main loop whenever another launch knocks.
  static std::variant<Acquired, AnotherInstanceRuns, Failed> acquire(
      const std::filesystem::path& socket_path, std::function<void()> on_second_launch);

  // $XDG_RUNTIME_DIR/com.parlwise.brisel.socket (GLib's fallback when the variable is unset).
  static std::filesystem::path default_socket_path();

  struct Key {
    explicit Key() = default;
  };
  SingleInstance(Key, int fd, std::filesystem::path path, std::function<void()> on_second_launch);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Stops listening and removes the socket, so that a restarted program can take it over.
  void release();

 private:
  static int on_readable(int fd, unsigned condition, void* self);

  int fd_ = -1;
  unsigned source_ = 0;
  std::filesystem::path path_;
  std::function<void()> on_second_launch_;
};

}  // namespace brisel::shell::gtk
