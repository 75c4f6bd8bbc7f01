#pragma once

#include "router.hpp"
#include "service_state.hpp"

namespace brisel::devservice {

// The name of the control routes; they are never faulted or logged.
inline constexpr std::string_view kControlRoute = "control";

// POST /__control with a JSON action, GET /__control/requests (see the README).
void register_control_routes(Router& router, ServiceState& state);

}  // namespace brisel::devservice
