#pragma once

#include "shell/shell.hpp"

namespace brisel::shell {

// Shows, unminimizes and focuses the scratchpad, then brings the application forward.
void show_scratchpad_window(Shell& shell);

// The overlay's logical size for its settings.
struct OverlaySize {
  double width;
  double height;
};
OverlaySize overlay_logical_size(double text_size, unsigned max_lines, bool show_live_text);

}  // namespace brisel::shell
