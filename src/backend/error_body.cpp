/*
 * Turns an error status and its body into one BackendError. The body is first read into a record
 * of optional fields, where anything unreadable yields an empty record and not a second error. The
 * status and the record then pass through a fixed series of tests, and what matches none of them
 * becomes a Server error carrying the service's message. An unusable body therefore still gives a
 * result based on the status.
 */
#include "backend/error.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace brisel::backend {
namespace {

// The smallest integer not below `seconds`, when it is finite and not negative; beyond the
// 64-bit range it saturates.
std::optional<std::uint64_t> retry_wait(const std::optional<double>& seconds) {
  // Zero is a valid wait and gives 0, while -0.5 gives none.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) {
    return std::nullopt;
  }
  // Rounds up so that the wait is not announced too short: 1.2 seconds becomes 2.
  const double up = std::ceil(*seconds);
  // 2^64 is the first double above the range; anything from there saturates.
  if (up >= 18446744073709551616.0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(up);
}

// Assigns `field` from `key` when the value has the accepted type; a value of another type
// (null aside) makes the whole record unreadable.
template <class T, class Accept>
bool take(const support::Json& object, const char* key, std::optional<T>& field, Accept accept) {
  // An absent or null key returns true and leaves the field empty; false is kept for a value of
  // the wrong type.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return true;
  }
  if (!accept(*it)) {
    return false;
  }
  field = it->template get<T>();
  return true;
}

}  // namespace

ErrorBody read_error_body(std::string_view body) {
  const auto document = support::parse_json(body);
  if (!document || !document->is_object()) {
    return {};
  }
  const auto is_string = [](const support::Json& v) { return v.is_string(); };
  ErrorBody record;
  // One bad key discards the rest as well: if "upgrade" is the text "yes", a valid "code" read
  // before it is dropped too, and the mapping goes by the status alone.
  const bool readable = take(*document, "code", record.code, is_string) &&
                        take(*document, "limitedBy", record.limitedBy, is_string) &&
                        take(*document, "retryAfterSeconds", record.retryAfterSeconds,
                             [](const support::Json& v) { return v.is_number(); }) &&
                        take(*document, "upgrade", record.upgrade,
                             [](const support::Json& v) { return v.is_boolean(); });
  if (!readable) {
    return {};
  }
  // Stored as raw JSON whatever its type, so an odd message cannot make the record unreadable;
  // error_body_message turns it into text later.
  if (const auto it = document->find("message"); it != document->end() && !it->is_null()) {
    record.message = *it;
  }
  return record;
}

std::vector<std::string> collect_message_parts(const support::Json& array) {
  std::vector<std::string> parts;
  for (const auto& element : array) {
    if (element.is_string()) {
      parts.push_back(element.get<std::string>());
    }
  }
  return parts;
}

std::string error_body_message(const ErrorBody& body) {
  if (!body.message) {
    return {};
  }
  const support::Json& message = *body.message;
  if (message.is_string()) {
    return message.get<std::string>();
  }
  if (message.is_array()) {
    std::string joined;
    for (const auto& part : collect_message_parts(message)) {
      // The separator depends on the text so far, not on the position: ["a", 1, "b"] gives "a, b",
      // and an empty first string adds no leading comma.
      joined += joined.empty() ? part : ", " + part;
    }
    return joined;
  }
  return support::write_json_compact(message);
}

BackendError backend_error_from_response(std::uint16_t status, const ErrorBody& body) {
  // Tested before the status, so a limit answer sent with 401 or 402 is still reported as a limit.
  // Without "limitedBy" the code alone is not enough, and the tests below decide.
  if (body.code == "dictation_limit" && body.limitedBy) {
    return Limited{.retry_after_seconds = retry_wait(body.retryAfterSeconds),
                   .hourly = *body.limitedBy == "hourly",
                   .upgrade = body.upgrade.value_or(false)};
  }
  if (status == 401) {
    return SignInExpired{};
  }
  // Either sign is enough: the code "insufficient_credit" counts under other statuses too, except
  // 401, which has already been handled.
  if (status == 402 || body.code == "insufficient_credit") {
    return NoCredit{};
  }
  // A 500 without a readable body ends here as an empty message with status 500.
  return Server{.message = error_body_message(body), .status = status};
}

}  // namespace brisel::backend
