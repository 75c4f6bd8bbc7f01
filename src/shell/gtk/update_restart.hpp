#pragma once

#include <filesystem>

#include "shell/gtk/single_instance.hpp"
#include "state/update_install_error.hpp"

namespace brisel::shell::gtk {

// Starts the program at `executable` in place of this process (no arguments, the same
// environment, no descriptor but the standard three) and hands the single-instance guard, when
// there is one, over to it. Returns only when the exec failed: what went wrong (not_restarted).
// The guard is then still held and this process runs on with all it had open, as it was.
state::InstallError restart_into(const std::filesystem::path& executable,
                                 const SingleInstance* guard);

}  // namespace brisel::shell::gtk
