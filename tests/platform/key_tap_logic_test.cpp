#include "platform/key_tap_logic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisel::platform {
namespace {

namespace k = keycode;
constexpr std::uint8_t letter_a = 38;
constexpr std::uint8_t letter_s = 39;

struct Stroke {
  std::uint8_t code;
  bool pressed;
  std::uint8_t hold_key = hold_key_right_control;  // the cell's value at that event
};
Stroke down(std::uint8_t code, std::uint8_t hold = hold_key_right_control) {
  return {code, true, hold};
}
Stroke up(std::uint8_t code, std::uint8_t hold = hold_key_right_control) {
  return {code, false, hold};
}

constexpr KeyEvent hold_down(std::uint8_t modifier = modifier_none) {
  return {KeyEventKind::hold_down, modifier};
}
constexpr KeyEvent hold_up{KeyEventKind::hold_up};
constexpr KeyEvent added(std::uint8_t modifier) { return {KeyEventKind::modifier_added, modifier}; }
constexpr KeyEvent other{KeyEventKind::other_key};
constexpr KeyEvent escape{KeyEventKind::escape};

struct Case {
  std::string name;
  std::vector<Stroke> strokes;
  std::vector<KeyEvent> expected;
};

std::vector<KeyEvent> run(const std::vector<Stroke>& strokes) {
  std::vector<KeyEvent> seen;
  KeyTapLogic logic([&](KeyEvent event) { seen.push_back(event); });
  for (const auto& stroke : strokes) logic.key(stroke.code, stroke.pressed, stroke.hold_key);
  return seen;
}

TEST(KeyTapLogic, KeySequencesGiveTheControllersKeyEvents) {
  constexpr auto alt = hold_key_right_alt;
  constexpr auto super = hold_key_right_super;
  const std::vector<Case> cases{
      {"hold alone, with a repeat of the held key",
       {down(k::right_control), down(k::right_control), up(k::right_control)},
       {hold_down(), hold_up}},
      {"hold, Shift added, Shift released, Super pressed and released",
       {down(k::right_control), down(k::left_shift), up(k::left_shift), down(k::left_super),
        up(k::left_super), up(k::right_control)},
       {hold_down(), added(modifier_shift), other, other, hold_up}},
      {"Shift first, then the hold key",
       {down(k::right_shift), down(k::right_control), up(k::right_control), up(k::right_shift)},
       {hold_down(modifier_shift), hold_up}},
      {"Shift wins over Alt when both are down at the hold",
       {down(k::left_alt), down(k::left_shift), down(k::right_control)},
       {hold_down(modifier_shift)}},
      {"Right Ctrl held: Alt is the command modifier, left Ctrl another key",
       {down(k::right_control), down(k::left_alt), up(k::left_alt), down(k::left_control),
        up(k::left_control)},
       {hold_down(), added(modifier_command), other, other}},
      {"Alt down before Right Ctrl gives the command modifier",
       {down(k::right_alt), down(k::right_control)},
       {hold_down(modifier_command)}},
      {"Right Alt held: Ctrl is the command modifier, left Alt another key",
       {down(k::left_control, alt), down(k::right_alt, alt), down(k::right_control, alt),
        down(k::left_alt, alt), up(k::right_alt, alt)},
       {hold_down(modifier_command), added(modifier_command), other, hold_up}},
      {"Right Super as the hold key; left Super is another key",
       {down(k::right_super, super), down(k::left_super, super), up(k::right_super, super)},
       {hold_down(), other, hold_up}},
      {"Escape with nothing held, and its auto-repeat",
       {down(k::escape), down(k::escape), up(k::escape)},
       {escape, escape}},
      {"Escape while holding", {down(k::right_control), down(k::escape)}, {hold_down(), escape}},
      {"letters while held: one per press, none for auto-repeats or releases",
       {down(k::right_control), down(letter_a), down(letter_a), down(letter_a), up(letter_a),
        down(letter_s), up(letter_s), up(k::right_control)},
       {hold_down(), other, other, hold_up}},
      {"letters and modifiers without the hold key give nothing",
       {down(letter_a), up(letter_a), down(k::left_shift), up(k::left_shift)},
       {}},
      {"hold key set to off while held: the next event releases the hold",
       {down(k::right_control), down(letter_a, 0), up(k::right_control, 0)},
       {hold_down(), hold_up}},
      {"hold key moved to another key while held: released, and the old key does nothing",
       {down(k::right_control), up(k::left_shift, alt), up(k::right_control, alt)},
       {hold_down(), hold_up}},
      {"fn never fires, nor does the code of no known key",
       {down(k::right_control, hold_key_fn), up(k::right_control, hold_key_fn),
        down(k::right_control, 5), down(k::right_control, 200)},
       {}},
      {"a second press while held, after a release was missed, is one hold",
       {down(k::right_control), down(k::right_control), up(k::right_control), up(k::right_control)},
       {hold_down(), hold_up}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.strokes), c.expected) << c.name;
  }
}

TEST(KeyTapLogic, ResetReleasesAPendingHoldAndForgetsKeysDown) {
  std::vector<KeyEvent> seen;
  KeyTapLogic logic([&](KeyEvent event) { seen.push_back(event); });
  logic.key(k::left_shift, true, hold_key_right_control);
  logic.key(k::right_control, true, hold_key_right_control);
  logic.reset();
  EXPECT_FALSE(logic.held());
  // Shift is no longer thought down, and the hold key's next press is a new hold.
  logic.key(k::right_control, true, hold_key_right_control);
  EXPECT_EQ(seen, (std::vector<KeyEvent>{hold_down(modifier_shift), hold_up, hold_down()}));
  logic.reset();
  logic.reset();  // nothing held: nothing more
  EXPECT_EQ(seen.size(), 4u);
}

TEST(KeyTapLogic, HoldKeyCodesMapToThePhysicalRightKeys) {
  EXPECT_EQ(hold_keycode(hold_key_right_alt), k::right_alt);
  EXPECT_EQ(hold_keycode(hold_key_right_super), k::right_super);
  EXPECT_EQ(hold_keycode(hold_key_right_control), k::right_control);
  for (const std::uint8_t none : {0, 1, 5, 6, 255}) {
    EXPECT_EQ(hold_keycode(none), std::nullopt) << int(none);
  }
}

// A held Escape repeats at the keyboard's rate until it is let go or another key is pressed;
// without a rate (auto-repeat off) it never repeats.
TEST(EscapeRepeat, RepeatsAHeldEscapeAtTheKeyboardsRate) {
  using namespace std::chrono_literals;
  const auto start = EscapeRepeat::Clock::time_point{} + 1h;
  const RepeatRate rate{500ms, 30ms};
  struct Step {
    std::chrono::milliseconds at;
    std::optional<Stroke> stroke;  // none: only a look at what is due
  };
  struct RepeatCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::chrono::milliseconds> repeats;  // when take_due answered true
  };
  const std::vector<RepeatCase> cases{
      {"held, then let go",
       {{0ms, down(k::escape)},
        {499ms, {}},
        {500ms, {}},
        {529ms, {}},
        {530ms, {}},
        {560ms, {}},
        {565ms, up(k::escape)},
        {600ms, {}}},
       {500ms, 530ms, 560ms}},
      {"another key takes the repeat over",
       {{0ms, down(k::escape)}, {500ms, {}}, {510ms, down(letter_a)}, {600ms, {}}},
       {500ms}},
      {"another key let go changes nothing",
       {{0ms, down(letter_a)}, {10ms, down(k::escape)}, {20ms, up(letter_a)}, {510ms, {}}},
       {510ms}},
      {"a stalled tap goes on at the rate",
       {{0ms, down(k::escape)}, {2000ms, {}}, {2001ms, {}}, {2030ms, {}}},
       {2000ms, 2030ms}},
  };
  for (const auto& c : cases) {
    EscapeRepeat repeat;
    std::vector<std::chrono::milliseconds> repeats;
    for (const auto& step : c.steps) {
      const auto now = start + step.at;
      if (step.stroke) {
        const bool escape_press = step.stroke->pressed && step.stroke->code == k::escape;
        repeat.key(step.stroke->code, step.stroke->pressed, now,
                   escape_press ? std::optional(rate) : std::nullopt);
      }
      if (repeat.take_due(now)) repeats.push_back(step.at);
    }
    EXPECT_EQ(repeats, c.repeats) << c.name;
  }

  EscapeRepeat off;
  off.key(k::escape, true, start, std::nullopt);
  EXPECT_FALSE(off.next());
  EXPECT_FALSE(off.take_due(start + 1h));
}

}  // namespace
}  // namespace brisel::platform
