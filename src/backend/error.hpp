#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json.hpp"

namespace brisel::backend {

// The record the service sends with an error status. Every key is optional; null counts as
// absent.
struct ErrorBody {
  std::optional<std::string> code;
  std::optional<support::Json> message;
  std::optional<std::string> limitedBy;
  std::optional<double> retryAfterSeconds;
  std::optional<bool> upgrade;
};

// The variants of `BackendError`, in their order.
struct SignInExpired {};
struct NoCredit {};
struct Limited {
  std::optional<std::uint64_t> retry_after_seconds;
  bool hourly = false;
  bool upgrade = false;
};
struct Timeout {};
struct Network {
  std::string description;  // the HTTP client's description, without the request URL
};
struct Server {
  std::string message;  // may be empty
  std::uint16_t status = 0;
};

// The error of every service API call.
using BackendError = std::variant<SignInExpired, NoCredit, Limited, Timeout, Network, Server>;

// Decodes an error answer's body leniently: a body that is not JSON, not an object, has a key
// of the wrong type or a key twice counts as a record with every key absent.
ErrorBody read_error_body(std::string_view body);

// The string elements of a JSON array, in order; other elements are skipped.
std::vector<std::string> collect_message_parts(const support::Json& array);

// The text of "message": a string unchanged, an array's strings joined with ", ", any other
// value its compact JSON, absent the empty text.
std::string error_body_message(const ErrorBody& body);

// The fixed mapping from an error status and its record to a `BackendError`.
BackendError backend_error_from_response(std::uint16_t status, const ErrorBody& body);

// The localized sentence of an error in the current UI language.
std::string backend_error_message(const BackendError& error);

// "You've dictated a lot this hour. You can dictate again in 2 min." and the like.
std::string limit_notice(const Limited& limited);

}  // namespace brisel::backend
