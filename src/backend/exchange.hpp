#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "backend/error.hpp"
#include "backend/http_client.hpp"
#include "runtime/asio.hpp"

namespace brisel::backend {

template <class T>
using AnswerReader = std::expected<T, std::string> (*)(std::string_view);

// A failure before any status arrived: `Timeout` when the client timed out, else `Network`.
BackendError backend_error_from_transport(const TransferFailure& failure);

// Steps 2-4 of the standard exchange for an answer that has arrived: a 2xx answer read whole
// is returned; everything else becomes its `BackendError`.
std::expected<HttpResponse, BackendError> classify_result(HttpResult result);

// `Server` with the "error.unexpectedResponse" text and the answer's status.
BackendError unexpected_response(std::string_view description, std::uint16_t status);

// Decodes a 2xx body; a reader failure is `Server` with "error.unexpectedResponse".
template <class T>
std::expected<T, BackendError> decode_answer(const HttpResponse& response, AnswerReader<T> reader) {
  auto answer = reader(response.body);
  if (!answer) {
    return std::unexpected(unexpected_response(answer.error(), response.status));
  }
  return std::move(*answer);
}

// The standard exchange: the service key is added by the client, the request sent, and the
// answer decoded with `reader` or turned into a `BackendError`.
template <class T>
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<std::expected<T, BackendError>> send_request(HttpClient& client, HttpRequest request,
                                                           AnswerReader<T> reader) {
  auto operation = client.send(std::move(request));
  HttpResult result = co_await std::move(operation);
  auto response = classify_result(std::move(result));
  if (!response) {
    co_return std::unexpected(std::move(response.error()));
  }
  co_return decode_answer(*response, reader);
}

}  // namespace brisel::backend
