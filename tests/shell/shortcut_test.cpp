/*
 * Runs parse_shortcut over texts a user might write and checks what comes back: a modifier mask
 * with a keysym, or a problem that names the fault. Accepted and refused texts sit in two tables,
 * each walked by one loop, and a third test compares the ids of parsed shortcuts.
 */
#include "shell/shortcut.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace brisel::shell {
namespace {

TEST(ParseShortcut, AcceptsTheNotation) {
  struct Case {
    std::string_view text;
    std::uint32_t modifiers;
    std::uint32_t keysym;
  };
  // Letters give the lower-case keysym however they are typed, so "V" yields XK_v.
  // CommandOrControl means control here, while Cmd, Super and Meta all mean super.
  const Case cases[] = {
      {"Cmd+Ctrl+V", modifier_super | modifier_control, XK_v},
      {"ctrl+cmd+v", modifier_super | modifier_control, XK_v},
      {" Shift + Alt + F12 ", modifier_shift | modifier_alt, XK_F12},
      {"CommandOrControl+Space", modifier_control, XK_space},
      {"Option+Period", modifier_alt, XK_period},
      {"Super+.", modifier_super, XK_period},
      {"Control+KeyA", modifier_control, XK_a},
      {"Meta+Digit7", modifier_super, XK_7},
      {"F1", 0, XK_F1},
      {"Ctrl+ArrowUp", modifier_control, XK_Up},
  };
  for (const auto& c : cases) {
    const auto hotkey = parse_shortcut(c.text);
    ASSERT_TRUE(hotkey.has_value())
        << c.text << ": " << state::shortcut_problem_log(hotkey.error());
    EXPECT_EQ(hotkey->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(hotkey->keysym, c.keysym) << c.text;
  }
}

TEST(ParseShortcut, EqualCombinationsHaveEqualIds) {
  // Order, case and alias must not reach the id: both texts reduce to super, control and XK_v.
  EXPECT_EQ(parse_shortcut("Cmd+Ctrl+V")->id, parse_shortcut("Control+Super+v")->id);
  EXPECT_NE(parse_shortcut("Cmd+Ctrl+V")->id, parse_shortcut("Cmd+Ctrl+Shift+V")->id);
  EXPECT_NE(parse_shortcut("Ctrl+V")->id, parse_shortcut("Alt+V")->id);
  EXPECT_NE(parse_shortcut("Ctrl+V")->id, parse_shortcut("Ctrl+B")->id);
}

TEST(ParseShortcut, RejectsWhatIsNotAShortcutAndTellsWhy) {
  using enum state::ShortcutFault;
  struct Case {
    const char* text;
    state::ShortcutFault fault;
    // The piece at fault, filled in only for not_a_key.
    const char* part;
  };
  // "Ctrl++A" has an empty piece between its plus signs.
  const Case cases[] = {
      {"", empty, ""},
      {"   ", empty, ""},
      {"Ctrl+", empty_part, ""},
      {"Ctrl++A", empty_part, ""},
      {"Ctrl+Shift", modifiers_only, ""},
      {"Ctrl+A+B", several_keys, ""},
      {"Ctrl+Foo", not_a_key, "Foo"},
      {"F25", not_a_key, "F25"},
      {"F0", not_a_key, "F0"},
      {"Hyper+A", not_a_key, "Hyper"},
  };
  for (const auto& c : cases) {
    const auto hotkey = parse_shortcut(c.text);
    ASSERT_FALSE(hotkey.has_value()) << c.text;
    // The problem carries the text untrimmed, so the "   " row expects its three spaces back.
    EXPECT_EQ(hotkey.error(), (state::ShortcutProblem{c.text, c.fault, c.part})) << c.text;
  }
}

}  // namespace
}  // namespace brisel::shell
