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
    ASSERT_TRUE(hotkey.has_value()) << c.text << ": " << hotkey.error();
    EXPECT_EQ(hotkey->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(hotkey->keysym, c.keysym) << c.text;
  }
}

TEST(ParseShortcut, EqualCombinationsHaveEqualIds) {
  EXPECT_EQ(parse_shortcut("Cmd+Ctrl+V")->id, parse_shortcut("Control+Super+v")->id);
  EXPECT_NE(parse_shortcut("Cmd+Ctrl+V")->id, parse_shortcut("Cmd+Ctrl+Shift+V")->id);
  EXPECT_NE(parse_shortcut("Ctrl+V")->id, parse_shortcut("Alt+V")->id);
  EXPECT_NE(parse_shortcut("Ctrl+V")->id, parse_shortcut("Ctrl+B")->id);
}

TEST(ParseShortcut, RejectsWhatIsNotAShortcut) {
  for (const auto text : {"", "   ", "Ctrl+", "Ctrl+Shift", "Ctrl+Foo", "Ctrl+A+B", "Ctrl++A",
                          "F25", "F0", "Hyper+A"}) {
    const auto hotkey = parse_shortcut(text);
    EXPECT_FALSE(hotkey.has_value()) << text;
    if (!hotkey) {
      EXPECT_FALSE(hotkey.error().empty());
    }
  }
}

}  // namespace
}  // namespace brisel::shell
