#pragma once

#include <string>

#include "backend/http_client.hpp"

namespace brisel::backend {

// The settings of the shared client: User-Agent "ParlwiseBrisel/<version>", the build's service
// key, 5 s to connect and 15 s per request unless a request sets its own limit.
HttpClientSettings backend_client_settings();

// The one client of the process, built on first use (safe against concurrent first use). A
// client that cannot be built is a fatal internal error ("HTTP client").
HttpClient& shared_client();

// The service API base URL of this build (an origin: no path, no trailing slash).
std::string api_base_url();

}  // namespace brisel::backend
