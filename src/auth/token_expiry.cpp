/*
 * Reads the expiry out of a token and decides whether it is near enough to renew. The text between
 * the first two dots is decoded, parsed as JSON and searched for one integer, and a step that
 * fails yields no value. The decision takes both times as arguments and reads no clock.
 */
#include "auth/token_expiry.hpp"

#include <limits>

#include "support/base64.hpp"
#include "support/json.hpp"

namespace brisel::auth {

std::optional<std::int64_t> token_expiry(std::string_view token) {
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view payload = token.substr(first_dot + 1);
  // Without a second dot, find gives npos and the whole rest is kept, so "a.b" is read like
  // "a.b.c".
  payload = payload.substr(0, payload.find('.'));
  while (payload.ends_with('=')) {
    payload.remove_suffix(1);
  }
  const auto bytes = support::base64_decode(payload, support::Base64Alphabet::url);
  if (!bytes) {
    return std::nullopt;
  }
  const auto document = support::parse_json(*bytes);
  if (!document || !document->is_object()) {
    return std::nullopt;
  }
  const auto exp = document->find("exp");
  if (exp == document->end()) {
    return std::nullopt;
  }
  if (exp->is_number_integer() && !exp->is_number_unsigned()) {
    return exp->get<std::int64_t>();
  }
  if (exp->is_number_unsigned()) {
    const auto value = exp->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

bool needs_renewal(std::int64_t expiry_seconds, std::int64_t now_seconds) {
  // expiry - now < window, arranged so that no claim can overflow.
  constexpr std::int64_t latest_now =
      std::numeric_limits<std::int64_t>::max() - kRefreshWindowSeconds;
  if (now_seconds > latest_now) {
    return true;
  }
  // With now at 1,000,000 the limit is 2,728,000: an expiry of 2,727,999 is renewed, one of
  // 2,728,000 is not.
  return expiry_seconds < now_seconds + kRefreshWindowSeconds;
}

}  // namespace brisel::auth
