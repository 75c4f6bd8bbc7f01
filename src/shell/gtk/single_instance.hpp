#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace brisel::shell::gtk {

// The single-instance guard: a Unix socket in the user's runtime folder. The first instance
// listens on it; a later launch connects, asks the first to come forward and ends.
//
// A restart into an installed update hands the listening socket over instead of releasing it:
// the socket stays open across exec, and the program that starts in place of this one finds it
// among the descriptors it was born with and takes it as its guard. The guard is thus never
// free during a restart, and the new program needs no arguments or environment to know it.
class SingleInstance {
 public:
  struct AnotherInstanceRuns {};
  struct Failed {
    std::string message;
  };
  using Acquired = std::unique_ptr<SingleInstance>;

  // `on_second_launch` runs on the main loop whenever another launch knocks. A guard handed over
  // by the program this process replaced is taken over first. Only a listener of this user in a
  // folder of this user's that no one else can write to counts as another instance: anything
  // else fails the guard, and a stranger's listener is sent nothing.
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

  // Stops listening and removes the socket, so that a later launch becomes the first instance.
  void release();

  // Runs `exec_program`, which replaces the process and returns only when that failed, with the
  // guard's socket inherited by the program it starts. When it returns, the socket is this
  // process's alone again and the guard still held.
  void hand_over_across(const std::function<void()>& exec_program) const;

 private:
  static int on_readable(int fd, unsigned condition, void* self);

  int fd_ = -1;
  unsigned source_ = 0;
  std::filesystem::path path_;
  std::function<void()> on_second_launch_;
};

}  // namespace brisel::shell::gtk
