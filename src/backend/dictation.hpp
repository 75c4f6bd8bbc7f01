#pragma once

#include <expected>
#include <string>

#include "backend/answers.hpp"
#include "backend/error.hpp"
#include "backend/http_client.hpp"
#include "backend/session_types.hpp"
#include "runtime/asio.hpp"

namespace brisel::backend {

// A granted dictation: the grant with the base URL and the token that obtained it.
struct GrantedSession {
  DictationGrant grant;
  std::string base_url;
  std::string access_token;

  [[nodiscard]] AiSession ai_session() const {
    return AiSession{base_url, access_token, grant.sessionId};
  }
};

// POST /desktop/dictation/sessions with the body {}.
runtime::Task<std::expected<DictationGrant, BackendError>> send_grant_request(
    HttpClient& client, std::string base_url, std::string access_token);

// POST /desktop/dictation/sessions/{id}/finish with {"audioSeconds": x}.
runtime::Task<std::expected<FinishResponse, BackendError>> send_usage_report(HttpClient& client,
                                                                             AiSession session,
                                                                             double audio_seconds);

}  // namespace brisel::backend
