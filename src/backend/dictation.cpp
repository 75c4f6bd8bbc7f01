/*
 * Opens a dictation session at the service and later reports how much audio it used. The session
 * id from the first answer goes into the URL of the second call. Each function fills in a request
 * and leaves sending, decoding and error mapping to the common exchange, with the matching reader
 * passed along.
 */
#include "backend/dictation.hpp"

#include "backend/exchange.hpp"
#include "backend/path_segment.hpp"

namespace brisel::backend {

runtime::Task<std::expected<DictationGrant, BackendError>> send_grant_request(
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
    HttpClient& client, std::string base_url, std::string access_token) {
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = base_url + "/desktop/dictation/sessions";
  request.bearer_token = std::move(access_token);
  // There is nothing to tell the service, but the body is still a JSON object and not empty.
  request.json_body = "{}";
  auto operation = send_request<DictationGrant>(client, std::move(request), &read_dictation_grant);
  co_return co_await std::move(operation);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<std::expected<FinishResponse, BackendError>> send_usage_report(HttpClient& client,
                                                                             AiSession session,
                                                                             double audio_seconds) {
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = session.base_url + "/desktop/dictation/sessions/" +
                escape_path_segment(session.session_id) + "/finish";
  // The session was taken by value, so moving its token leaves the caller's copy untouched.
  request.bearer_token = std::move(session.access_token);
  request.json_body = write_usage_report_json(audio_seconds);
  auto operation = send_request<FinishResponse>(client, std::move(request), &read_finish_response);
  co_return co_await std::move(operation);
}

}  // namespace brisel::backend
