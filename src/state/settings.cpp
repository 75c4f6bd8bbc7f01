/*
 * Supplies the default settings record and turns the hold key and mouse button enumerations into
 * byte codes.
 */
#include "state/settings.hpp"

namespace brisel::state {

Settings default_settings() { return Settings{}; }

std::uint8_t hold_key_code(HoldKey key) {
  return key == HoldKey::off ? 0 : static_cast<std::uint8_t>(static_cast<std::uint8_t>(key) + 1);
}

std::uint8_t mouse_button_code(MouseButton button) { return static_cast<std::uint8_t>(button); }

}  // namespace brisel::state
