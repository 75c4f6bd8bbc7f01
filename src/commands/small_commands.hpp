#pragma once

#include <string_view>

#include "commands/context.hpp"
#include "shell/ipc.hpp"

namespace brisel::commands {

// get_snapshot, get_ui_language, get_overlay_settings, preview_overlay, request_permission,
// list_input_devices, copy_text, toggle_dictation, cancel_dictation and open_external.
void register_small_commands(shell::CommandRegistry& registry,
                             const support::SharedRef<CommandContext>& context);

// Whether open_external hands a link to the system: web links only, one line, of a sane length.
bool is_openable_link(std::string_view url);

}  // namespace brisel::commands
