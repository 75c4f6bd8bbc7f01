/*
 * Sends AI requests to the service and reduces each answer to its text. Both endpoints get the
 * same kind of request and differ in the path. For the polish call the caller receives the
 * prepared request and sends it itself, while the command call prepares and sends in one step.
 */
#include "backend/ai.hpp"

#include "backend/exchange.hpp"

namespace brisel::backend {
namespace {

// The body is serialized here, so the finished request keeps no reference to the caller's
// AiRequest.
HttpRequest ai_request(std::string url, std::string access_token, const AiRequest& body,
                       std::chrono::milliseconds time_limit) {
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = std::move(url);
  request.bearer_token = std::move(access_token);
  request.json_body = write_ai_request_json(body);
  request.time_limit = time_limit;
  return request;
}

}  // namespace

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<std::expected<std::string, BackendError>> send_ai_request(HttpClient& client,
                                                                        HttpRequest request) {
  auto operation = send_request<AiResponse>(client, std::move(request), &read_ai_response);
  auto answer = co_await std::move(operation);
  if (!answer) {
    // An error passes through unchanged, so the caller sees the same BackendError that the
    // exchange produced.
    co_return std::unexpected(std::move(answer.error()));
  }
  co_return std::move(answer->text);
}

HttpRequest polish_request(const AiSession& session, const AiRequest& body,
                           std::chrono::milliseconds time_limit) {
  return ai_request(session.base_url + "/desktop/dictation/polish", session.access_token, body,
                    time_limit);
}

runtime::Task<std::expected<std::string, BackendError>> request_command(
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
    HttpClient& client, std::chrono::milliseconds time_limit, std::string base_url,
    std::string access_token, AiRequest body) {
  // The coroutine owns its strings and body, since they are taken by value; the token can
  // therefore be moved into the request.
  auto request = ai_request(base_url + "/desktop/dictation/command", std::move(access_token), body,
                            time_limit);
  auto operation = send_ai_request(client, std::move(request));
  co_return co_await std::move(operation);
}

}  // namespace brisel::backend
