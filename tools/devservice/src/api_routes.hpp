#pragma once

#include "router.hpp"
#include "service_state.hpp"

namespace brisel::devservice {

// The seven endpoints of the service API: grant, finish, polish, command, me, refresh, token.
void register_api_routes(Router& router, ServiceState& state);

}  // namespace brisel::devservice
