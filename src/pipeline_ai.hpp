#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "runtime/asio.hpp"

namespace brisel::pipeline {

// The service calls the text pipeline makes, as it needs them. The program's service client
// implements AiService; tests use a fake.

// What the calls after the speech stream need: base URL, the token that obtained the grant,
// the grant's session id.
struct AiSession {
  std::string base_url;
  std::string access_token;
  std::string session_id;
};

// Body of the clean-up and Command Mode calls; field names are the JSON keys.
struct AiRequest {
  std::string sessionId;
  std::optional<std::string> text;
  std::optional<std::string> level;
  std::optional<std::string> tone;
  std::optional<std::string> instruction;
  std::optional<std::string> selection;
  std::optional<std::string> appName;
  std::string appCategory;
  std::vector<std::string> languages;
  std::vector<std::string> terms;
  bool operator==(const AiRequest&) const = default;
};

// A failed service call. `status` is the HTTP status of a `Server` error when there was one.
struct BackendError {
  enum class Kind : std::uint8_t { SignInExpired, NoCredit, Limited, Timeout, Network, Server };
  Kind kind = Kind::Server;
  std::optional<int> status;
  std::string detail;
};

using AiResult = std::expected<std::string, BackendError>;

class AiService {
 public:
  virtual ~AiService() = default;

  // POST <base>/desktop/dictation/polish with the request's own time limit; the answer's text.
  // Cancelling the awaiting operation abandons the exchange.
  virtual runtime::Task<AiResult> polish(const AiSession& session, const AiRequest& request,
                                         std::chrono::milliseconds limit) = 0;

  // POST <base>/desktop/dictation/command, likewise.
  virtual runtime::Task<AiResult> command(const AiSession& session, const AiRequest& request,
                                          std::chrono::milliseconds limit) = 0;

  // The localized message of an error, as the service client renders it.
  [[nodiscard]] virtual std::string error_message(const BackendError& error) const = 0;
};

}  // namespace brisel::pipeline
