#include "backend/client.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "backend/build_config.hpp"
#include "support/log.hpp"

namespace brisel::backend {

HttpClientSettings backend_client_settings() {
  HttpClientSettings settings;
  settings.user_agent = "ParlwiseBrisel/" + std::string(build_config::version);
  settings.api_key = std::string(build_config::api_key);
  return settings;
}

HttpClient& shared_client() {
  // Lives until the process ends: tasks may still hold requests while statics are destroyed.
  static HttpClient* const client = [] {
    auto built = HttpClient::create(backend_client_settings());
    if (!built) {
      support::log_line("HTTP client: " + built.error());
      std::abort();
    }
    return built->release();
  }();
  return *client;
}

std::string api_base_url() {
  std::string url(build_config::api_base_url);
  while (url.ends_with('/')) {
    url.pop_back();
  }
  return url;
}

}  // namespace brisel::backend
