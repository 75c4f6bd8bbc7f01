#include "shell/gtk/update_restart.hpp"

#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "shell/update_install.hpp"

namespace brisel::shell::gtk {

state::InstallError restart_into(const std::filesystem::path& executable,
                                 const SingleInstance* guard) {
  // Much of what this process holds lacks close-on-exec (Asio opens its sockets without it, the
  // sign-in's listener among them), and the other threads may open more at any moment. The exec
  // runs on a thread of its own with a table of descriptors of its own, all marked close-on-exec
  // but the guard: the new program is born with the guard alone, whatever the other threads open
  // meanwhile. When the exec fails, the thread's table goes with it, and this process runs on
  // with its own as it was.
  const auto failure = [&](support::IoError cause, std::string_view how) {
    return state::InstallError{.fault = state::InstallFault::not_restarted,
                               .cause = cause,
                               .detail = "cannot start " + executable.string() + std::string(how) +
                                         ": " + cause.message()};
  };
  state::InstallError failed;
  const auto restart = [&] {
    if (auto closed = close_descriptors_on_exec(); !closed) {
      failed = failure(closed.error(), " with no descriptor of this one");
      return;
    }
    const auto exec = [&] { failed = failure(exec_program(executable), ""); };
    if (guard != nullptr) {
      guard->hand_over_across(exec);
    } else {
      exec();
    }
  };
  try {
    std::thread(restart).join();
  } catch (const std::system_error& error) {
    return failure(support::IoError{error.code().value()}, "");
  }
  return failed;
}

}  // namespace brisel::shell::gtk
