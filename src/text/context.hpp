#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/frontmost_app.hpp"
#include "state/dictation_kinds.hpp"

namespace brisel::text {

// The receiving application and its kind are the state's shared records; a detected
// context's name is never empty.
using state::AppCategory;
using state::AppContext;

// Names the application from what the window system reports, through the browser, site and
// application tables. `title` is the focused window's title when it could be read.
std::optional<AppContext> app_context_from(const platform::FrontmostWindow& app,
                                           const std::optional<std::string>& title);

// Asks the window system for the frontmost application and names it. The window title is
// read only when `accessibility_granted`. Blocking.
std::optional<AppContext> detect_app_context(platform::FrontmostApp& frontmost,
                                             bool accessibility_granted);

// What a recording starts with: the scratchpad wins; else a context handed over by the caller
// (`handed_over` set, its value possibly none); else detection when wanted.
struct TargetRequest {
  bool scratchpad_target = false;
  bool detection_wanted = true;
  std::optional<std::optional<AppContext>> handed_over;
};
std::optional<AppContext> target_app_context_task(
    const TargetRequest& request, const std::function<std::optional<AppContext>()>& detect);

// True for the WM_CLASS class of a terminal emulator. Terminals take Ctrl+Shift+V and
// Ctrl+Shift+C, and never get Ctrl+Z.
bool is_terminal_class(std::string_view wm_class);

}  // namespace brisel::text
