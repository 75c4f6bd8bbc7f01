#include "shell/gtk/update_restart.hpp"

#include "shell/update_install.hpp"

namespace brisel::shell::gtk {

std::string restart_into(const std::filesystem::path& executable, const SingleInstance* guard) {
  // Much of what this process holds lacks close-on-exec (Asio opens its sockets without it, the
  // sign-in's listener among them): the new program is born with the guard alone.
  if (auto closed = close_descriptors_on_exec(); !closed) {
    return "cannot start " + executable.string() +
           " with no descriptor of this one: " + closed.error();
  }
  std::string failure;
  const auto exec = [&] { failure = exec_program(executable); };
  if (guard != nullptr) {
    guard->hand_over_across(exec);
  } else {
    exec();
  }
  return failure;
}

}  // namespace brisel::shell::gtk
