#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "backend/answers.hpp"
#include "backend/error.hpp"
#include "backend/http_client.hpp"
#include "backend/session_types.hpp"
#include "runtime/asio.hpp"

namespace brisel::backend {

using AiResult = std::expected<std::string, BackendError>;

// The service calls the text pipeline makes, as it needs them. BackendAiService implements
// them over the service client; tests use a fake.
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

// The text pipeline's AI calls over the service client. A call is dropped, and its transfer
// aborted, when the awaiting operation is cancelled (the clean-up deadline races it).
class BackendAiService final : public AiService {
 public:
  // `client` must outlive the service; the program passes shared_client().
  explicit BackendAiService(HttpClient& client) : client_(client) {}

  runtime::Task<AiResult> polish(const AiSession& session, const AiRequest& request,
                                 std::chrono::milliseconds limit) override;
  runtime::Task<AiResult> command(const AiSession& session, const AiRequest& request,
                                  std::chrono::milliseconds limit) override;
  [[nodiscard]] std::string error_message(const BackendError& error) const override;

 private:
  HttpClient& client_;
};

}  // namespace brisel::backend
