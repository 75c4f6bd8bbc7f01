#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace brisel::platform {

// What the keyboard tap reports: the hold key went down (with the modifier held with it) or
// up, a modifier joined the hold, another key was pressed while holding, or Escape.
enum class KeyEventKind : std::uint8_t {
  hold_down = 0,
  hold_up = 1,
  modifier_added = 2,
  other_key = 3,
  escape = 4,
};

// Modifier byte of hold_down and modifier_added.
inline constexpr std::uint8_t modifier_none = 0;
inline constexpr std::uint8_t modifier_shift = 1;
// Control, or Alt when the hold key is the right Ctrl key.
inline constexpr std::uint8_t modifier_command = 2;

struct KeyEvent {
  KeyEventKind kind = KeyEventKind::other_key;
  std::uint8_t modifier = modifier_none;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

using KeyEventSink = std::function<void(KeyEvent)>;

// Physical keycodes of the evdev keymap that X servers use on Linux.
namespace keycode {
inline constexpr std::uint8_t escape = 9;
inline constexpr std::uint8_t left_control = 37;
inline constexpr std::uint8_t left_shift = 50;
inline constexpr std::uint8_t right_shift = 62;
inline constexpr std::uint8_t left_alt = 64;
inline constexpr std::uint8_t caps_lock = 66;
inline constexpr std::uint8_t level3_shift = 92;
inline constexpr std::uint8_t right_control = 105;
inline constexpr std::uint8_t right_alt = 108;
inline constexpr std::uint8_t left_super = 133;
inline constexpr std::uint8_t right_super = 134;
}  // namespace keycode

// Codes of the shared hold-key cell: 1 fn, 2 Right Alt, 3 Right Super, 4 Right Ctrl; any other
// value means no hold key.
inline constexpr std::uint8_t hold_key_fn = 1;
inline constexpr std::uint8_t hold_key_right_alt = 2;
inline constexpr std::uint8_t hold_key_right_super = 3;
inline constexpr std::uint8_t hold_key_right_control = 4;

// The keycode of a hold-key code; none for fn, which X never delivers, and for no hold key.
std::optional<std::uint8_t> hold_keycode(std::uint8_t hold_key_code);

// Turns raw key presses and releases into the tap's key events. Raw events carry no modifier
// state and repeat while a key is held, so the tap keeps its own set of keys that are down: a
// press of a key already down is an auto-repeat. Lives on the tap's thread; not thread-safe.
class KeyTapLogic {
 public:
  explicit KeyTapLogic(KeyEventSink sink) : sink_(std::move(sink)) {}

  // One raw key event, with the hold-key code in force at that moment.
  void key(std::uint8_t code, bool pressed, std::uint8_t hold_key_code);

  // The tap lost sight of the keyboard (its connection ended): a pending hold is released and
  // the keys it thought down are forgotten.
  void reset();

  [[nodiscard]] bool held() const { return held_keycode_.has_value(); }

 private:
  void release_stale_hold(std::optional<std::uint8_t> hold);
  void modifier_while_held(std::uint8_t code, bool pressed, std::uint8_t hold_key_code);
  [[nodiscard]] std::uint8_t modifier_down(std::uint8_t hold_key_code) const;
  [[nodiscard]] bool is_down(std::uint8_t code) const { return down_.test(code); }
  void emit(KeyEventKind kind, std::uint8_t modifier = modifier_none) const;

  KeyEventSink sink_;
  std::bitset<256> down_;
  // The key that went down as the hold key, while it is held.
  std::optional<std::uint8_t> held_keycode_;
};

// The keyboard's auto-repeat: the first repeat `delay` after the press, then one every
// `interval`.
struct RepeatRate {
  std::chrono::milliseconds delay{660};
  std::chrono::milliseconds interval{40};
};

// When a held Escape repeats. The X server repeats a held key by itself, but raw key events carry
// only the physical press, so the tap repeats Escape itself at the keyboard's rate: from the
// press until its release, or until another key is pressed, which takes the repeat over as in
// the server. Lives on the tap's thread; not thread-safe.
class EscapeRepeat {
 public:
  using Clock = std::chrono::steady_clock;

  // One raw key event at `now`. `rate` is the keyboard's rate for a press of Escape when Escape
  // repeats; none when it does not (auto-repeat off) or for other keys.
  void key(std::uint8_t code, bool pressed, Clock::time_point now, std::optional<RepeatRate> rate);

  // The next repeat; none while none is pending.
  [[nodiscard]] std::optional<Clock::time_point> next() const { return next_; }

  // True when a repeat has fallen due by `now`; it counts as done. A backlog of several gives
  // one repeat: the rate goes on from now.
  bool take_due(Clock::time_point now);

  void reset() { next_.reset(); }

 private:
  std::optional<Clock::time_point> next_;
  std::chrono::milliseconds interval_{};
};

}  // namespace brisel::platform
