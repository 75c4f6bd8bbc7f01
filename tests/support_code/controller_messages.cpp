/*
 * Turns a controller message into a short text that tests can compare, by visiting the variant
 * with one lambda for each kind that has a name here.
 */
#include "support_code/controller_messages.hpp"

#include <variant>

#include "support/overloaded.hpp"

namespace brisel::test {

std::string describe(const controller::ControllerMessage& message) {
  // For a kind with its own lambda, overload resolution prefers that one to the generic lambda,
  // which takes the rest. std::visit needs one return type from all of them, hence
  // std::string("...") in place of bare literals.
  return std::visit(support::Overloaded{
                        [](const controller::HoldDown& m) {
                          return "HoldDown(" + std::to_string(m.modifier) + ")";
                        },
                        [](const controller::HoldUp&) { return std::string("HoldUp"); },
                        [](const controller::ModifierAdded& m) {
                          return "ModifierAdded(" + std::to_string(m.modifier) + ")";
                        },
                        [](const controller::OtherKey&) { return std::string("OtherKey"); },
                        [](const controller::Escape&) { return std::string("Escape"); },
                        [](const controller::Toggle&) { return std::string("Toggle"); },
                        [](const controller::Cancel&) { return std::string("Cancel"); },
                        [](const auto&) { return std::string("other"); },
                    },
                    message);
}

}  // namespace brisel::test
