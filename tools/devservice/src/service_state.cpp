/*
 * Resets the shared state, hands out faults and builds the values that replies are made from. None
 * of these functions locks `mutex`, which is not recursive, so a caller can hold it across the
 * call.
 */
#include "service_state.hpp"

namespace brisel::devservice {

Json default_user() {
  return Json{{"userId", "dev-user"},   {"email", "dev@example.invalid"},
              {"userName", "Dev User"}, {"phoneNumber", nullptr},
              {"credit", 100.0},        {"reservedCredit", 0.0},
              {"plan", "free"}};
}

ServiceState::ServiceState(ServiceConfig service_config)
    : config(std::move(service_config)), user(default_user()) {}

// The config, port and token issuer are kept, so tokens issued before a reset still verify.
// `session_serial` also counts on.
void ServiceState::reset() {
  user = default_user();
  sessions.clear();
  speech_keys.clear();
  codes.clear();
  faults.clear();
  requests.clear();
  speech_query.clear();
}

std::string ServiceState::websocket_url() const {
  const std::string base = speech_base_url.empty()
                               ? "ws://127.0.0.1:" + std::to_string(port) + "/speech"
                               : speech_base_url;
  return speech_query.empty() ? base : base + "?" + speech_query;
}

std::int64_t ServiceState::now_seconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<Fault> ServiceState::take_fault(const std::string& route) {
  // The route's own fault comes before "*"; when it is found, the "*" fault is not used up.
  for (const auto& key : {route, std::string("*")}) {
    const auto it = faults.find(key);
    if (it == faults.end()) {
      continue;
    }
    // Copied first, because the entry may be erased below. With `times` 2 the first call leaves 1
    // and the second erases the entry, yet both return the fault.
    Fault fault = it->second;
    if (it->second.times && --*it->second.times <= 0) {
      faults.erase(it);
    }
    return fault;
  }
  return std::nullopt;
}

// An absent header becomes null, which keeps it distinct from one sent empty.
Json logged_request_json(const LoggedRequest& request) {
  const auto optional = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  return Json{{"route", request.route},
              {"method", request.method},
              {"path", request.path},
              {"apiKey", optional(request.api_key)},
              {"authorization", optional(request.authorization)},
              {"contentType", optional(request.content_type)},
              {"userAgent", optional(request.user_agent)},
              {"body", request.body}};
}

}  // namespace brisel::devservice
