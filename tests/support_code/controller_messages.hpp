#pragma once

#include <string>

#include "controller/message.hpp"

namespace brisel::test {

// A short name of a key message, as the tap tests compare them ("HoldDown(1)", "Escape"); the
// kinds no tap sends are "other".
std::string describe(const controller::ControllerMessage& message);

}  // namespace brisel::test
