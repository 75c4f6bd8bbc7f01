/*
 * Issues and checks signed tokens, and provides the base64url, hash and random helpers they build
 * on. issue() signs the encoded header and payload; verify() recomputes that signature over the
 * received text before it parses any claims. The key lives only in the TokenIssuer object, so a
 * token verifies only with the instance that issued it. Revocation is a set of whole token strings
 * kept beside the key.
 */
#include "tokens.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace brisel::devservice {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Expects unpadded text: "=" is outside the alphabet and gives nullopt. Leftover bits are dropped,
// so "TWE" carries 18 bits and yields the two bytes "Ma". Old bits shifted out of `buffer` have
// already been written.
std::optional<std::string> base64url_decode(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const auto at = kAlphabet.find(c);
    if (at == std::string_view::npos) {
      return std::nullopt;
    }
    buffer = (buffer << 6) | static_cast<std::uint32_t>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

std::string hmac(std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), &size);
  // The digest is raw bytes and may contain zeros, so the length is passed explicitly.
  return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

}  // namespace

std::string base64url(std::string_view bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(buffer >> bits) & 0x3f]);
    }
  }
  // The last bits are padded with zeros on the right: "M" leaves 2 bits after the first character
  // and becomes "TQ", without "=".
  if (bits > 0) {
    out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3f]);
  }
  return out;
}

std::string sha256_base64url(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// The result is longer than `bytes`: 32 bytes give 43 characters.
std::string random_base64url(std::size_t bytes) {
  std::string random(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random source");
  }
  return base64url(random);
}

TokenIssuer::TokenIssuer() : key_(32, '\0') {
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), static_cast<int>(key_.size())) !=
      1) {
    throw std::runtime_error("no random source");
  }
}

std::string TokenIssuer::issue(std::string_view user_id, std::int64_t expires_at) {
  const nlohmann::ordered_json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  // The serial makes tokens differ even for the same user and expiry, so revoking one leaves the
  // others valid.
  const nlohmann::ordered_json payload = {
      {"sub", user_id}, {"exp", expires_at}, {"jti", ++serial_}};
  const std::string signed_part = base64url(header.dump()) + "." + base64url(payload.dump());
  return signed_part + "." + base64url(hmac(key_, signed_part));
}

std::optional<std::string> TokenIssuer::verify(std::string_view token, std::int64_t now) const {
  if (revoked_.contains(token)) {
    return std::nullopt;
  }
  const auto last_dot = token.rfind('.');
  const auto first_dot = token.find('.');
  // Equal positions mean a single dot, so there is no separate payload to read.
  if (last_dot == std::string_view::npos || first_dot == last_dot) {
    return std::nullopt;
  }
  const auto signed_part = token.substr(0, last_dot);
  if (base64url(hmac(key_, signed_part)) != token.substr(last_dot + 1)) {
    return std::nullopt;
  }
  const auto payload = base64url_decode(token.substr(first_dot + 1, last_dot - first_dot - 1));
  if (!payload) {
    return std::nullopt;
  }
  // Parsing without exceptions gives a discarded value on bad JSON, which is_object() rejects. The
  // contains() checks must precede the lookups, since operator[] on a const object requires the
  // key to exist.
  const auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object() || !claims.contains("exp") || !claims.contains("sub") ||
      !claims["exp"].is_number_integer() || !claims["sub"].is_string()) {
    return std::nullopt;
  }
  // The expiry second itself is already too late: with "exp" 1000 a token passes at 999 and fails
  // at 1000.
  if (claims["exp"].get<std::int64_t>() <= now) {
    return std::nullopt;
  }
  return claims["sub"].get<std::string>();
}

// The text is stored without being verified, and entries stay as long as the issuer. Revoking a
// token twice has no further effect.
void TokenIssuer::revoke(std::string_view token) { revoked_.emplace(token); }

}  // namespace brisel::devservice
