/*
 * Sorts the result of an HTTP request into a complete 2xx response or a BackendError.
 * classify_result() makes the choice; the other two functions build the errors for failed
 * transfers and unusable 2xx answers.
 */
#include "backend/exchange.hpp"

#include "state/i18n.hpp"

namespace brisel::backend {

BackendError backend_error_from_transport(const TransferFailure& failure) {
  if (failure.kind == TransferFailure::Kind::timeout) {
    return Timeout{};
  }
  // A cancelled transfer also ends up here, as Network with its description.
  return Network{failure.description};
}

BackendError unexpected_response(std::string_view description, std::uint16_t status) {
  return Server{state::t_args("error.unexpectedResponse", {{"error", description}}), status};
}

std::expected<HttpResponse, BackendError> classify_result(HttpResult result) {
  if (!result) {
    return std::unexpected(backend_error_from_transport(result.error()));
  }
  HttpResponse& response = *result;
  if (response.status >= 200 && response.status <= 299) {
    if (response.body_failure) {
      // A timeout while reading the body stays a Timeout; other read failures become Server with
      // the 2xx status.
      if (response.body_failure->kind == TransferFailure::Kind::timeout) {
        return std::unexpected(Timeout{});
      }
      return std::unexpected(
          unexpected_response(response.body_failure->description, response.status));
    }
    return std::move(response);
  }
  // An error body that could not be read whole counts as a record with every key absent.
  const ErrorBody body = response.body_failure ? ErrorBody{} : read_error_body(response.body);
  return std::unexpected(backend_error_from_response(response.status, body));
}

}  // namespace brisel::backend
