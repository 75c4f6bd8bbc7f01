#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brisel::state {

// Why a shortcut of the settings cannot be used.
enum class ShortcutFault : std::uint8_t {
  empty,           // blanks only
  empty_part,      // nothing between two "+" or at an end ("Ctrl++V", "Shift+")
  several_keys,    // more than one key besides the modifiers ("Ctrl+A+B")
  not_a_key,       // a part that names no key ("Hyper")
  modifiers_only,  // no key besides the modifiers ("Ctrl+Shift")
  duplicate,       // another shortcut of this program has the same keys
  taken,           // another program holds the keys
  no_such_key,     // the keyboard map has no key for it
  unavailable,     // no X11 display to take keys from
};

// A shortcut that cannot be used, kept as what went wrong rather than as words, so that it is
// worded where it is shown, in the UI language of that moment.
struct ShortcutProblem {
  std::string shortcut;  // as the setting holds it
  ShortcutFault fault = ShortcutFault::empty;
  std::string part;  // the part that is no key (not_a_key)
  bool operator==(const ShortcutProblem&) const = default;
};

// "Couldn't use the shortcut “Ctrl+Hyper”: “Hyper” is not a key." in the current UI language
// (or in `language`), the shortcut in X11's key names, the shortcut and the part isolated so
// that they keep their own direction in a right-to-left sentence.
std::string shortcut_problem_text(const ShortcutProblem& problem);
std::string shortcut_problem_text_in(std::string_view language, const ShortcutProblem& problem);

// The same in English without isolates, for the log.
std::string shortcut_problem_log(const ShortcutProblem& problem);

// The table key of a fault's own sentence ("error.shortcutNotAKey").
std::string_view shortcut_fault_key(ShortcutFault fault);

}  // namespace brisel::state
