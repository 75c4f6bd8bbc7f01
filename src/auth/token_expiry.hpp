#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brisel::auth {

// A token is renewed when it expires less than this far ahead (20 days).
inline constexpr std::int64_t kRefreshWindowSeconds = 1'728'000;

// The "exp" claim (seconds since the Unix epoch) of a JSON Web Token's payload, read without
// checking the signature: the service stays the judge of its tokens. None when the payload is
// not strict URL-safe base64 (trailing "=" aside), not a JSON object, or "exp" is not an
// integer in the signed 64-bit range.
std::optional<std::int64_t> token_expiry(std::string_view token);

// Whether a token with this expiry is renewed at `now_seconds`.
bool needs_renewal(std::int64_t expiry_seconds, std::int64_t now_seconds);

}  // namespace brisel::auth
