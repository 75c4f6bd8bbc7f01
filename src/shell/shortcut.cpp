/*
 * Turns shortcut text such as "Ctrl+Shift+K" into a Hotkey of modifier bits, an X11 keysym and an
 * id packed from both. The text is split at plus signs, and each part is lowered and looked up
 * first among the modifiers, then among the keys. Modifiers may come in any order, but the key has
 * to be last. Aliases map to the same values, so "control+shift+k" and "Shift+Ctrl+KeyK" end with
 * equal ids. The first fault found ends the parse and is returned with the original text.
 */
#include "shell/shortcut.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "support/unicode_text.hpp"

namespace brisel::shell {

namespace {

// Several names may share a keysym. Names have to be lower case, because the text is lowered
// before the comparison and an entry with a capital would never match.
struct NamedKey {
  std::string_view name;  // lower case
  std::uint32_t keysym;
};

constexpr std::array named_keys{
    NamedKey{"space", XK_space},
    NamedKey{"enter", XK_Return},
    NamedKey{"return", XK_Return},
    NamedKey{"tab", XK_Tab},
    NamedKey{"escape", XK_Escape},
    NamedKey{"esc", XK_Escape},
    NamedKey{"backspace", XK_BackSpace},
    NamedKey{"delete", XK_Delete},
    NamedKey{"insert", XK_Insert},
    NamedKey{"home", XK_Home},
    NamedKey{"end", XK_End},
    NamedKey{"pageup", XK_Page_Up},
    NamedKey{"pagedown", XK_Page_Down},
    NamedKey{"up", XK_Up},
    NamedKey{"down", XK_Down},
    NamedKey{"left", XK_Left},
    NamedKey{"right", XK_Right},
    NamedKey{"arrowup", XK_Up},
    NamedKey{"arrowdown", XK_Down},
    NamedKey{"arrowleft", XK_Left},
    NamedKey{"arrowright", XK_Right},
    NamedKey{"comma", XK_comma},
    NamedKey{",", XK_comma},
    NamedKey{"period", XK_period},
    NamedKey{".", XK_period},
    NamedKey{"slash", XK_slash},
    NamedKey{"/", XK_slash},
    NamedKey{"backslash", XK_backslash},
    NamedKey{"\\", XK_backslash},
    NamedKey{"semicolon", XK_semicolon},
    NamedKey{";", XK_semicolon},
    NamedKey{"quote", XK_apostrophe},
    NamedKey{"'", XK_apostrophe},
    NamedKey{"bracketleft", XK_bracketleft},
    NamedKey{"[", XK_bracketleft},
    NamedKey{"bracketright", XK_bracketright},
    NamedKey{"]", XK_bracketright},
    NamedKey{"minus", XK_minus},
    NamedKey{"-", XK_minus},
    NamedKey{"equal", XK_equal},
    NamedKey{"=", XK_equal},
    NamedKey{"backquote", XK_grave},
    NamedKey{"`", XK_grave},
};

struct NamedModifier {
  std::string_view name;
  std::uint32_t modifier;
};

// The combined names "cmdorctrl" and "commandorcontrol" mean Control here, while "cmd" and
// "command" alone mean Super.
constexpr std::array named_modifiers{
    NamedModifier{"shift", modifier_shift},
    NamedModifier{"ctrl", modifier_control},
    NamedModifier{"control", modifier_control},
    NamedModifier{"cmdorctrl", modifier_control},
    NamedModifier{"commandorcontrol", modifier_control},
    NamedModifier{"alt", modifier_alt},
    NamedModifier{"option", modifier_alt},
    NamedModifier{"super", modifier_super},
    NamedModifier{"cmd", modifier_super},
    NamedModifier{"command", modifier_super},
    NamedModifier{"meta", modifier_super},
    NamedModifier{"win", modifier_super},
};

// ASCII only: a locale's own case rules (Turkish dotless i) must not change what a key name
// means.
std::string lower(std::string_view text) { return support::ascii_lower(text); }

// Expects a name that is already lowered. Letters and digits are computed from the first keysym of
// their run, which X11 numbers consecutively: "d" is XK_a + 3, and "digit7" is XK_0 + 7.
std::optional<std::uint32_t> key_from_name(const std::string& name) {
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
    return XK_a + static_cast<std::uint32_t>(name[0] - 'a');
  }
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
    return XK_0 + static_cast<std::uint32_t>(name[0] - '0');
  }
  if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z') {
    return XK_a + static_cast<std::uint32_t>(name[3] - 'a');
  }
  if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9') {
    return XK_0 + static_cast<std::uint32_t>(name[5] - '0');
  }
  // A lone "f" has already returned as a letter, so at least one character follows here.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    const std::string digits = name.substr(1);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        digits[0] != '0') {
      // At most two digits reach this call, so the conversion cannot overflow. "f12" gives XK_F1 +
      // 11, "f05" was refused for its leading zero, and "f25" falls through to the table and finds
      // nothing.
      const int number = std::stoi(digits);
      if (number >= 1 && number <= 24) return XK_F1 + static_cast<std::uint32_t>(number - 1);
    }
  }
  for (const auto& key : named_keys) {
    if (key.name == name) return key.keysym;
  }
  return std::nullopt;
}

// Splits on "+"; the notation has no plus key.
std::vector<std::string_view> split_parts(std::string_view text) {
  // The parts are views into the caller's text and must not outlive it. There is at least one
  // part, and a trailing plus adds an empty one: "ctrl+" gives "ctrl" and "".
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto plus = text.find('+', start);
    // Trimming allows "Ctrl + K". For the last part the count is oversized, and substr cuts it at
    // the end of the text.
    parts.push_back(support::trim_spaces_tabs(text.substr(start, plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return parts;
}

}  // namespace

std::expected<Hotkey, state::ShortcutProblem> parse_shortcut(std::string_view text) {
  // Copies the text and the part into the error, so the result does not depend on the caller's
  // buffer.
  const auto problem = [text](state::ShortcutFault fault, std::string_view part = {}) {
    return std::unexpected(state::ShortcutProblem{std::string(text), fault, std::string(part)});
  };
  // Blank text would otherwise split into one empty part and be reported as empty_part instead of
  // empty.
  if (support::trim_spaces_tabs(text).empty()) {
    return problem(state::ShortcutFault::empty);
  }
  Hotkey hotkey;
  std::optional<std::uint32_t> key;
  for (const auto part : split_parts(text)) {
    if (part.empty()) {
      return problem(state::ShortcutFault::empty_part);
    }
    // Anything after the key is refused, even a modifier: "K+Ctrl" gives several_keys. "K+" gives
    // empty_part, because that test comes first.
    if (key) {
      return problem(state::ShortcutFault::several_keys);
    }
    const std::string name = lower(part);
    const auto modifier = std::find_if(named_modifiers.begin(), named_modifiers.end(),
                                       [&](const NamedModifier& m) { return m.name == name; });
    if (modifier != named_modifiers.end()) {
      // Naming a modifier twice is harmless, since its bit is merely set again.
      hotkey.modifiers |= modifier->modifier;
      continue;
    }
    key = key_from_name(name);
    if (!key) {
      // Reports the part as the user typed it, not the lowered name.
      return problem(state::ShortcutFault::not_a_key, part);
    }
  }
  // Reached with no key when each part was a modifier, as in "Ctrl+Shift". A key without modifiers
  // is accepted.
  if (!key) {
    return problem(state::ShortcutFault::modifiers_only);
  }
  hotkey.keysym = *key;
  // Every key of the notation has a keysym below 2^16, so modifiers and key pack without loss.
  hotkey.id = (hotkey.modifiers << 24) | *key;
  return hotkey;
}

}  // namespace brisel::shell
