#pragma once

#include <cstdint>
#include <variant>

// Placeholder of the controller's message type, holding the kinds the shell sends today; the
// controller brings the full set.
namespace brisel::controller {

struct HoldDown {
  std::uint8_t modifier = 0;
};
struct HoldUp {};
struct Toggle {};
struct Cancel {};

using ControllerMessage = std::variant<HoldDown, HoldUp, Toggle, Cancel>;

}  // namespace brisel::controller
