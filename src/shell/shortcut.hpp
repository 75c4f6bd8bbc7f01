#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "state/shortcut_problem.hpp"

namespace brisel::shell {

enum ShortcutModifier : std::uint32_t {
  modifier_shift = 1,
  modifier_control = 2,
  modifier_alt = 4,
  modifier_super = 8,
};

// A key combination. Equal combinations have equal ids, whatever text they were parsed from.
struct Hotkey {
  std::uint32_t modifiers = 0;
  std::uint32_t keysym = 0;  // the X keysym of the key
  std::uint32_t id = 0;

  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

enum class ShortcutState { pressed, released };

// Parses an accelerator such as "Cmd+Ctrl+V": modifiers (Shift; Ctrl or Control; Alt or Option;
// Super, Cmd, Command, Meta or Win; CmdOrCtrl or CommandOrControl, which is Ctrl here) then one
// key (a letter, a digit, F1-F24, a named key or a punctuation character), case-insensitive.
// The error tells what is wrong with it; its words are chosen where it is shown.
std::expected<Hotkey, state::ShortcutProblem> parse_shortcut(std::string_view text);

}  // namespace brisel::shell
