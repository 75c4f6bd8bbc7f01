#pragma once

#include <cstdint>
#include <variant>

// Placeholder of the controller's message type, holding the kinds the shell and the key taps
// send today; the controller brings the full set.
namespace brisel::controller {

struct HoldDown {
  std::uint8_t modifier = 0;
};
struct HoldUp {};
struct ModifierAdded {
  std::uint8_t modifier = 0;
};
struct OtherKey {};
struct Escape {};
struct Toggle {};
struct Cancel {};

using ControllerMessage =
    std::variant<HoldDown, HoldUp, ModifierAdded, OtherKey, Escape, Toggle, Cancel>;

}  // namespace brisel::controller
