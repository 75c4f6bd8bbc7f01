/*
 * Brings a window forward by its label through the shell, and turns text settings into an overlay
 * size.
 */
#include "shell/app_windows.hpp"

#include <algorithm>
#include <cmath>

namespace brisel::shell {

void show_scratchpad_window(Shell& shell) {
  (void)shell.show_window("scratchpad");
  (void)shell.unminimize_window("scratchpad");
  (void)shell.focus_window("scratchpad");
  shell.show_application();
}

OverlaySize overlay_logical_size(double text_size, unsigned max_lines, bool show_live_text) {
  // At text size 13 the width is 520; below 12 it stays 480, above 20.5 it stays 820.
  const double width = std::min(820.0, std::max(480.0, text_size * 520.0 / 13.0));
  const double height =
      show_live_text ? std::ceil(std::ceil(1.4 * text_size) * max_lines + 144.0) : 116.0;
  return {width, height};
}

}  // namespace brisel::shell
