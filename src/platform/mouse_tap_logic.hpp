#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace brisel::platform {

// Codes of the shared mouse-button cell: 0 off, 1 middle, 2 back, 3 forward; any other value
// means no button.
// The X button number of a mouse-button code: middle 2, back 8, forward 9; none for off and
// for a code that names no button.
std::optional<std::uint8_t> x_button_for(std::uint8_t mouse_button_code);

// Turns presses and releases of the configured extra mouse button into one press and one
// release for the listener, never two presses in a row. Lives on the tap's thread.
class MouseTapLogic {
 public:
  using PressSink = std::function<void(bool pressed)>;

  explicit MouseTapLogic(PressSink sink) : sink_(std::move(sink)) {}

  // A press or release of X button `button` with the setting in force; true when the event
  // belongs to the configured button, which the tap swallows.
  bool button(std::uint8_t button, bool pressed, std::uint8_t mouse_button_code);

  // The setting is now `mouse_button_code`: a press of a button that is no longer the
  // configured one is released, since its own release will no longer count.
  void setting(std::uint8_t mouse_button_code);

  [[nodiscard]] bool pressed() const { return pressed_button_.has_value(); }

 private:
  PressSink sink_;
  // The button whose press was reported, until its release is.
  std::optional<std::uint8_t> pressed_button_;
};

}  // namespace brisel::platform
