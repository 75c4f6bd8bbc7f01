#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tokens.hpp"

namespace brisel::devservice {

using Json = nlohmann::ordered_json;

// A certificate for 127.0.0.1 and its key, as PEM files.
struct CertificateFiles {
  std::string chain;
  std::string private_key;
};

struct ServiceConfig {
  std::string api_key;
  // The exact User-Agent every API request must carry (empty: not checked).
  std::string user_agent;
  std::int64_t token_lifetime_seconds = 30 * 24 * 3600;
  // With a certificate the speech endpoint is also served over wss://, and grants name that.
  std::optional<CertificateFiles> certificate;
};

// An abnormal answer that a route gives instead of its own, set through the control endpoint.
struct Fault {
  std::optional<unsigned> status;  // answer with this status and `body` (else the route answers)
  std::string body;
  std::string content_type = "application/json";
  std::optional<std::string> location;  // a Location header with `status` (a redirect)
  std::chrono::milliseconds delay{0};
  bool cut_body = false;
  bool reset = false;
  std::optional<int> times;  // how many requests it applies to; none: until cleared
};

// One request as the service received it, for tests to inspect.
struct LoggedRequest {
  std::string route;
  std::string method;
  std::string path;
  std::optional<std::string> api_key;
  std::optional<std::string> authorization;
  std::optional<std::string> content_type;
  std::optional<std::string> user_agent;
  std::string body;
};

// Everything the routes share. Members are used under `mutex`.
struct ServiceState {
  explicit ServiceState(ServiceConfig service_config);

  std::mutex mutex;
  ServiceConfig config;
  std::uint16_t port = 0;  // the port the service listens on, once bound
  TokenIssuer tokens;
  Json user;                             // the one account of the service
  std::map<std::string, bool> sessions;  // dictation session id -> finished
  // The speech key made for each grant -> the model that grant names. The speech endpoint
  // accepts these keys only.
  std::map<std::string, std::string, std::less<>> speech_keys;
  std::uint64_t session_serial = 0;
  std::map<std::string, std::string> codes;  // sign-in code -> code challenge
  std::map<std::string, Fault> faults;       // by route name; "*" applies to every API route
  std::vector<LoggedRequest> requests;
  // Where grants send the speech stream (empty: ws://127.0.0.1:<port>/speech) and the query
  // that chooses how the speech sessions of the following grants behave.
  std::string speech_base_url;
  std::string speech_query;
  // Closes the listener for a while, so that connections are refused (set by the server).
  std::function<void(std::chrono::milliseconds)> refuse_connections;

  // Back to the state at start: default user, no sessions, codes, faults, logged requests or
  // speech behaviour.
  void reset();
  // The "websocketUrl" of a grant.
  [[nodiscard]] std::string websocket_url() const;
  [[nodiscard]] std::int64_t now_seconds() const;
  // Takes the fault for a route (consuming one of its `times`), if any.
  std::optional<Fault> take_fault(const std::string& route);
};

Json default_user();
Json logged_request_json(const LoggedRequest& request);

}  // namespace brisel::devservice
