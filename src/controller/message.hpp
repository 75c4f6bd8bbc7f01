#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "state/dictation_kinds.hpp"

// Placeholder of the controller's message type, holding the kinds the shell sends today; the
// controller brings the full set.
namespace brisel::controller {

struct HoldDown {
  std::uint8_t modifier = 0;
};
struct HoldUp {};
struct Toggle {};
// A click on the floating bar: like Toggle, with the application that was in front before the
// bar was clicked as the receiver of the dictation.
struct BarToggle {
  std::optional<state::AppContext> previous_app;
};
struct Cancel {};

using ControllerMessage = std::variant<HoldDown, HoldUp, Toggle, BarToggle, Cancel>;

}  // namespace brisel::controller
