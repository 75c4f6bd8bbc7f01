/*
 * Maps the setting's code to an X button and remembers the one reported press, so that the sink
 * hears presses and releases strictly in turn.
 */
#include "platform/mouse_tap_logic.hpp"

namespace brisel::platform {

std::optional<std::uint8_t> x_button_for(std::uint8_t mouse_button_code) {
  switch (mouse_button_code) {
    case 1:
      return 2;
    case 2:
      return 8;
    case 3:
      return 9;
    default:
      return std::nullopt;
  }
}

bool MouseTapLogic::button(std::uint8_t button, bool pressed, std::uint8_t mouse_button_code) {
  // Must come first: with 8 held and the code going from 2 to 3, the sink gets its release here,
  // and 8 no longer counts below.
  setting(mouse_button_code);
  if (x_button_for(mouse_button_code) != button) return false;
  if (pressed && !pressed_button_) {
    pressed_button_ = button;
    if (sink_) sink_(true);
  } else if (!pressed && pressed_button_) {
    pressed_button_.reset();
    if (sink_) sink_(false);
  }
  return true;
}

void MouseTapLogic::setting(std::uint8_t mouse_button_code) {
  if (pressed_button_ && pressed_button_ != x_button_for(mouse_button_code)) {
    pressed_button_.reset();
    if (sink_) sink_(false);
  }
}

}  // namespace brisel::platform
