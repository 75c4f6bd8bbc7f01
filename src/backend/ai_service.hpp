#pragma once

#include <chrono>
#include <string>

#include "backend/http_client.hpp"
#include "text/pipeline_ai.hpp"

namespace brisel::backend {

// The text pipeline's AI calls over the service client. A call is dropped, and its transfer
// aborted, when the awaiting operation is cancelled (the clean-up deadline races it).
class BackendAiService final : public text::AiService {
 public:
  // `client` must outlive the service; the program passes shared_client().
  explicit BackendAiService(HttpClient& client) : client_(client) {}

  runtime::Task<text::AiResult> polish(const AiSession& session, const AiRequest& request,
                                       std::chrono::milliseconds limit) override;
  runtime::Task<text::AiResult> command(const AiSession& session, const AiRequest& request,
                                        std::chrono::milliseconds limit) override;
  [[nodiscard]] std::string error_message(const BackendError& error) const override;

 private:
  HttpClient& client_;
};

}  // namespace brisel::backend
