#pragma once

#include <cstdint>

#include "commands/context.hpp"
#include "platform/geometry.hpp"
#include "shell/ipc.hpp"
#include "state/settings.hpp"

namespace brisel::commands {

// briselbar_view, briselbar_click, briselbar_drag, briselbar_language, briselbar_toast_action
// and briselbar_undo_ai.
void register_bar_commands(shell::CommandRegistry& registry,
                           const support::SharedRef<CommandContext>& context);

// The third of its screen's work area that the bar's centre ended in after a drag: left below
// one third, right above two thirds, centre otherwise.
state::BarPosition snapped_bar_position(std::int32_t window_x, std::uint32_t window_width,
                                        const platform::PhysicalRect& work_area);

}  // namespace brisel::commands
