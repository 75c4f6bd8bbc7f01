#include "platform/key_tap_logic.hpp"

#include <algorithm>
#include <array>

namespace brisel::platform {
namespace {

constexpr std::array modifier_keys{
    keycode::left_control, keycode::left_shift,   keycode::right_shift,   keycode::left_alt,
    keycode::caps_lock,    keycode::level3_shift, keycode::right_control, keycode::right_alt,
    keycode::left_super,   keycode::right_super};

bool is_modifier_key(std::uint8_t code) {
  return std::ranges::find(modifier_keys, code) != modifier_keys.end();
}

bool is_shift_key(std::uint8_t code) {
  return code == keycode::left_shift || code == keycode::right_shift;
}

// The keys that make a Command Mode request: Control, or Alt when the right Ctrl key is the
// hold key (its own Control would always be down).
bool is_command_key(std::uint8_t code, std::uint8_t hold_key_code) {
  if (hold_key_code == hold_key_right_control) {
    return code == keycode::left_alt || code == keycode::right_alt;
  }
  return code == keycode::left_control || code == keycode::right_control;
}

}  // namespace

std::optional<std::uint8_t> hold_keycode(std::uint8_t hold_key_code) {
  switch (hold_key_code) {
    case hold_key_right_alt:
      return keycode::right_alt;
    case hold_key_right_super:
      return keycode::right_super;
    case hold_key_right_control:
      return keycode::right_control;
    default:
      return std::nullopt;
  }
}

void KeyTapLogic::key(std::uint8_t code, bool pressed, std::uint8_t hold_key_code) {
  const auto hold = hold_keycode(hold_key_code);
  release_stale_hold(hold);

  const bool repeat = pressed && is_down(code);
  down_.set(code, pressed);

  if (code == keycode::escape) {
    // Escape counts on every press, held or not, and on every auto-repeat (which the tap makes
    // itself, see EscapeRepeat).
    if (pressed) emit(KeyEventKind::escape);
    return;
  }
  if (hold && code == *hold) {
    if (pressed && !held()) {
      held_keycode_ = code;
      emit(KeyEventKind::hold_down, modifier_down(hold_key_code));
    } else if (!pressed && held()) {
      held_keycode_.reset();
      emit(KeyEventKind::hold_up);
    }
    return;
  }
  if (!held() || repeat) return;
  if (is_modifier_key(code)) {
    modifier_while_held(code, pressed, hold_key_code);
  } else if (pressed) {
    emit(KeyEventKind::other_key);
  }
}

void KeyTapLogic::reset() {
  release_stale_hold(std::nullopt);
  down_.reset();
}

// A hold ends when the hold key is switched off, or to another key, while it is down: its
// release would otherwise never be recognised.
void KeyTapLogic::release_stale_hold(std::optional<std::uint8_t> hold) {
  if (held_keycode_ && held_keycode_ != hold) {
    held_keycode_.reset();
    emit(KeyEventKind::hold_up);
  }
}

void KeyTapLogic::modifier_while_held(std::uint8_t code, bool pressed, std::uint8_t hold_key_code) {
  if (is_shift_key(code)) {
    if (pressed) emit(KeyEventKind::modifier_added, modifier_shift);
  } else if (is_command_key(code, hold_key_code)) {
    if (pressed) emit(KeyEventKind::modifier_added, modifier_command);
  } else {
    emit(KeyEventKind::other_key);
  }
}

std::uint8_t KeyTapLogic::modifier_down(std::uint8_t hold_key_code) const {
  if (is_down(keycode::left_shift) || is_down(keycode::right_shift)) return modifier_shift;
  for (const std::uint8_t code : modifier_keys) {
    if (is_down(code) && is_command_key(code, hold_key_code)) return modifier_command;
  }
  return modifier_none;
}

void KeyTapLogic::emit(KeyEventKind kind, std::uint8_t modifier) const {
  if (sink_) sink_(KeyEvent{kind, modifier});
}

void EscapeRepeat::key(std::uint8_t code, bool pressed, Clock::time_point now,
                       std::optional<RepeatRate> rate) {
  if (code != keycode::escape) {
    // The server repeats the key pressed last; a release of another key changes nothing.
    if (pressed) next_.reset();
    return;
  }
  if (!pressed || !rate || rate->interval.count() <= 0) {
    next_.reset();
    return;
  }
  next_ = now + rate->delay;
  interval_ = rate->interval;
}

bool EscapeRepeat::take_due(Clock::time_point now) {
  if (!next_ || *next_ > now) return false;
  *next_ += interval_;
  // A tap that fell behind (a stalled thread) goes on at the rate instead of catching up.
  if (*next_ <= now) *next_ = now + interval_;
  return true;
}

}  // namespace brisel::platform
