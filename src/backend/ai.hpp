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

// Runs the standard exchange for an AI request prepared by the caller (URL, bearer token, body,
// time limit) and returns the answer's "text" unchanged. Dropping the awaiting operation
// abandons the request.
runtime::Task<std::expected<std::string, BackendError>> send_ai_request(HttpClient& client,
                                                                        HttpRequest request);

// POST <base>/desktop/dictation/polish with the request body and the time limit T.
HttpRequest polish_request(const AiSession& session, const AiRequest& body,
                           std::chrono::milliseconds time_limit);

// POST <base>/desktop/dictation/command: Command Mode and the AI translation.
runtime::Task<std::expected<std::string, BackendError>> request_command(
    HttpClient& client, std::chrono::milliseconds time_limit, std::string base_url,
    std::string access_token, AiRequest body);

}  // namespace brisel::backend
