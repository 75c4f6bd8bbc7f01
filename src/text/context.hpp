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

// How an application takes the command chords: paste, copy and undo.
// - standard: Ctrl+V, Ctrl+C and Ctrl+Z.
// - shifted: terminals whose Ctrl+Shift+V pastes and Ctrl+Shift+C copies.
// - shift_insert: xterm and its kin, and gVim: Shift+Insert pastes the PRIMARY selection. Their
//   Ctrl+Shift+V inserts nothing (gVim's Ctrl+V starts a block selection) and their
//   Ctrl+Shift+C is Ctrl+C, an interrupt; there is no safe copy chord.
// - insert_keys: terminals that paste on Shift+Insert and copy on Ctrl+Insert alone.
// - emacs: Shift+Insert yanks the clipboard, Ctrl+Insert copies the region and the Undo key
//   undoes. Its Ctrl+V scrolls, Ctrl+C begins a command and Ctrl+Z hides the frame.
// - neovim: the windows of Neovim (nvim-qt, Neovide) paste with three keys, Ctrl+R Ctrl+O and
//   the keypad's "+": in Insert mode they insert the clipboard register as it is, without
//   indenting it. Their Ctrl+V and Ctrl+Shift+V insert the next key as it is (nothing pasted,
//   and the key after it lost) and their Shift+Insert inserts the text "<S-Insert>". There is no
//   safe copy chord. In Normal mode the same keys redo the last undone change; dictation, as
//   typing, is for Insert mode.
// Only standard and emacs have an undo chord: Ctrl+Z would suspend the program running in a
// terminal and hides gVim, and gVim's Undo key undoes in one of its modes only (Neovim's is
// text in Insert mode).
enum class AppKeys : std::uint8_t { standard, shifted, shift_insert, insert_keys, emacs, neovim };

// The chords of the application `app`. Terminals and the editors with bindings of their own
// are one list of WM_CLASS classes, each compared with the whole class, ignoring case.
AppKeys app_keys(const platform::FrontmostWindow& app);

// True when the paste chord of `keys` inserts the PRIMARY selection: that of shift_insert.
// Termit's and Emacs's Shift+Insert paste the clipboard, and so do the shifted chords and
// Neovim's register "+".
bool paste_reads_primary(AppKeys keys);

}  // namespace brisel::text
