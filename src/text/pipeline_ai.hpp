#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "backend/answers.hpp"
#include "backend/error.hpp"
#include "backend/session_types.hpp"
#include "runtime/asio.hpp"

namespace brisel::text {

// The service calls the text pipeline makes, as it needs them. backend::BackendAiService
// implements AiService over the service client; tests use a fake.

using backend::AiRequest;
using backend::AiSession;
using backend::BackendError;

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

}  // namespace brisel::text
