#include "platform/mouse_tap_logic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisel::platform {
namespace {

constexpr std::uint8_t off = 0;
constexpr std::uint8_t middle = 1;
constexpr std::uint8_t back = 2;

struct Step {
  enum { button, setting } what;
  std::uint8_t x_button = 0;
  bool pressed = false;
  std::uint8_t code = back;  // the setting in force
  bool swallowed = false;    // expected for a button step
};
Step press(std::uint8_t x_button, std::uint8_t code, bool swallowed) {
  return {Step::button, x_button, true, code, swallowed};
}
Step release(std::uint8_t x_button, std::uint8_t code, bool swallowed) {
  return {Step::button, x_button, false, code, swallowed};
}
Step set(std::uint8_t code) { return {Step::setting, 0, false, code, false}; }

TEST(MouseTapLogic, OnePressAndOneReleaseOfTheConfiguredButton) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<bool> calls;
  };
  const std::vector<Case> cases{
      {"back pressed and released, the middle button passes",
       {press(8, back, true), release(8, back, true), press(2, back, false),
        release(2, back, false)},
       {true, false}},
      {"a second press while pressed is swallowed without a call",
       {press(9, 3, true), press(9, 3, true), release(9, 3, true), release(9, 3, true)},
       {true, false}},
      {"setting off while held releases; the button's own release then passes",
       {press(8, back, true), set(off), release(8, off, false)},
       {true, false}},
      {"setting off is noticed at the next event of any button",
       {press(2, middle, true), press(1, off, false)},
       {true, false}},
      {"setting moved to another button while held releases at once",
       {press(8, back, true), set(middle), release(8, middle, false), press(2, middle, true)},
       {true, false, true}},
      {"an unknown setting grabs nothing", {press(2, 7, false), press(8, 7, false)}, {}},
  };
  for (const auto& c : cases) {
    std::vector<bool> calls;
    MouseTapLogic logic([&](bool pressed) { calls.push_back(pressed); });
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto& step = c.steps[i];
      if (step.what == Step::setting) {
        logic.setting(step.code);
      } else {
        EXPECT_EQ(logic.button(step.x_button, step.pressed, step.code), step.swallowed)
            << c.name << ", step " << i;
      }
    }
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

TEST(MouseTapLogic, SettingCodesNameTheXButtons) {
  EXPECT_EQ(x_button_for(middle), 2);
  EXPECT_EQ(x_button_for(back), 8);
  EXPECT_EQ(x_button_for(3), 9);
  EXPECT_EQ(x_button_for(off), std::nullopt);
  EXPECT_EQ(x_button_for(4), std::nullopt);
}

}  // namespace
}  // namespace brisel::platform
