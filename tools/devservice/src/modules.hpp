#pragma once

#include "router.hpp"
#include "service_state.hpp"

namespace brisel::devservice {

// Calls register_routes of every module found in the service's subfolders (generated).
void register_modules(Router& router, ServiceState& state);

}  // namespace brisel::devservice
