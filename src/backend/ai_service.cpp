#include "backend/ai_service.hpp"

#include "backend/ai.hpp"

namespace brisel::backend {

// Neither call is a coroutine: the request is copied into the operation before it starts, so
// the caller's session and request need not outlive the returned task.

runtime::Task<AiResult> BackendAiService::polish(const AiSession& session, const AiRequest& request,
                                                 std::chrono::milliseconds limit) {
  return send_ai_request(client_, polish_request(session, request, limit));
}

runtime::Task<AiResult> BackendAiService::command(const AiSession& session,
                                                  const AiRequest& request,
                                                  std::chrono::milliseconds limit) {
  return request_command(client_, limit, session.base_url, session.access_token, request);
}

std::string BackendAiService::error_message(const BackendError& error) const {
  return backend_error_message(error);
}

}  // namespace brisel::backend
