#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace brisel::devservice {

std::string base64url(std::string_view bytes);
std::string sha256_base64url(std::string_view text);  // the S256 code challenge of a verifier
std::string random_base64url(std::size_t bytes);      // that many random bytes, base64url

// Access tokens shaped like JSON Web Tokens: header.payload.signature, the payload carrying
// "sub" and "exp", signed with HMAC-SHA256 under a key made fresh for each run.
class TokenIssuer {
 public:
  TokenIssuer();
  std::string issue(std::string_view user_id, std::int64_t expires_at);
  // The user id of a token this run issued, not revoked and not expired at `now`.
  std::optional<std::string> verify(std::string_view token, std::int64_t now) const;
  void revoke(std::string_view token);

 private:
  std::string key_;
  std::uint64_t serial_ = 0;
  std::set<std::string, std::less<>> revoked_;
};

}  // namespace brisel::devservice
