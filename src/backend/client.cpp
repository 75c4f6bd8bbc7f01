/*
 * Builds the process's HTTP client once, from values fixed in the build, and hands out the same
 * instance on each call.
 */
#include "backend/client.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "support/build_settings.hpp"
#include "support/log.hpp"

namespace brisel::backend {

HttpClientSettings backend_client_settings() {
  HttpClientSettings settings;
  settings.user_agent = "ParlwiseBrisel/" + std::string(support::build_settings.version);
  settings.api_key = std::string(support::build_settings.service_key);
  return settings;
}

HttpClient& shared_client() {
  // Lives until the process ends: tasks may still hold requests while statics are destroyed.
  static HttpClient* const client = [] {
    auto built = HttpClient::create(backend_client_settings());
    if (!built) {
      support::log_line("HTTP client: " + built.error());
      // Ending the process here lets callers use the returned reference without checking for a
      // failed build.
      std::abort();
    }
    // Gives up ownership on purpose, so no destructor runs for the client at exit.
    return built->release();
  }();
  return *client;
}

std::string api_base_url() { return std::string(support::build_settings.api_base_url); }

}  // namespace brisel::backend
