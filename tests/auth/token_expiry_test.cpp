/*
 * Checks how a token's expiry is read and when it calls for renewal. token_expiry takes the piece
 * after the first dot, decodes it as URL-safe Base64 and returns the whole number under "exp", or
 * nothing if a step fails. needs_renewal then compares that number with the current time.
 */
#include "auth/token_expiry.hpp"

#include <gtest/gtest.h>

#include "support/base64.hpp"

namespace brisel::auth {
namespace {

// Padding goes between payload and second dot. {"exp":12} is 10 bytes, so 14 characters, and "=="
// fills the last group of four.
std::string token_with_payload(std::string_view payload, std::string_view padding = "") {
  return "eyJhbGciOiJIUzI1NiJ9." + support::base64_encode(payload, support::Base64Alphabet::url) +
         std::string(padding) + ".c2ln";
}

TEST(TokenExpiry, ReadsTheExpClaim) {
  EXPECT_EQ(token_expiry(token_with_payload(R"({"exp":1700000000,"sub":"u"})")), 1700000000);
  EXPECT_EQ(token_expiry(token_with_payload(R"({"exp":-5})")), -5);
  EXPECT_EQ(token_expiry(token_with_payload(R"({"exp":9223372036854775807})")),
            9223372036854775807);
  // No third piece: the payload runs to the end.
  EXPECT_EQ(
      token_expiry("h." + support::base64_encode(R"({"exp":7})", support::Base64Alphabet::url)), 7);
  // "=" padding is read as if it were absent ({"exp":1} encodes to 12 characters + "==" here).
  EXPECT_EQ(token_expiry(token_with_payload(R"({"exp":12})", "==")), 12);
}

// The number must be written as an integer that fits 64 bits: 1e9 is refused although whole, and
// 9223372036854775808 is one too many.
TEST(TokenExpiry, UnreadableClaims) {
  const std::string cases[] = {
      "no-dots-at-all",
      token_with_payload(R"({"exp":1.5})"),
      token_with_payload(R"({"exp":1e9})"),
      token_with_payload(R"({"exp":"1700000000"})"),
      token_with_payload(R"({"sub":"u"})"),
      token_with_payload(R"({"exp":9223372036854775808})"),
      token_with_payload(R"([1700000000])"),
      token_with_payload("not json"),
      "h.eyJleHAiOjF9+.s",  // a character outside the URL-safe alphabet
      "h.eyJleHAiOjF9A.s",  // an impossible length
      "h.eyJleHAiOjF9"
      "\xff"
      ".s",
      "h..s",
  };
  for (const auto& token : cases) {
    EXPECT_FALSE(token_expiry(token)) << token;
  }
}

// The limit is 20 days, 20 * 86,400 = 1,728,000 seconds; exactly that much left is still enough.
TEST(TokenExpiry, RenewalThreshold) {
  const std::int64_t now = 1'700'000'000;
  EXPECT_TRUE(needs_renewal(now + 1'727'999, now));
  EXPECT_FALSE(needs_renewal(now + 1'728'000, now));
  EXPECT_TRUE(needs_renewal(now - 10, now));
  // Subtracting now from this value would overflow.
  EXPECT_TRUE(needs_renewal(std::numeric_limits<std::int64_t>::min(), now));
  EXPECT_FALSE(needs_renewal(std::numeric_limits<std::int64_t>::max(), now));
}

}  // namespace
}  // namespace brisel::auth
