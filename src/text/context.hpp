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

// How a terminal emulator takes paste and copy; no terminal ever gets Ctrl+Z, which would
// suspend the program running in it.
// - shifted: Ctrl+Shift+V pastes and Ctrl+Shift+C copies.
// - shift_insert: xterm and its kin have neither by default: their Ctrl+Shift+C is Ctrl+C, an
//   interrupt, and Ctrl+Shift+V inserts nothing. Shift+Insert pastes the PRIMARY selection;
//   there is no safe copy chord.
enum class TerminalKeys : std::uint8_t { none, shifted, shift_insert };

// The keys of the application `app` as the application table names it: a terminal is a row of
// that table, so a terminal is recognised exactly when it is named as one.
TerminalKeys terminal_keys(const platform::FrontmostWindow& app);

}  // namespace brisel::text
