#include "shell/gtk/update_restart.hpp"

#include "shell/update_install.hpp"

namespace brisel::shell::gtk {

std::string restart_into(const std::filesystem::path& executable, const SingleInstance* guard) {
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
