/*
 * Wraps OpenSSL's SHA-256 and random generator so that callers get a result or the process aborts,
 * with helpers that show bytes as hex and a digest as a byte view.
 */
#include "support/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>

#include "support/log.hpp"

namespace brisel::support {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    log_line("SHA-256 is unavailable");
    std::abort();
  }
  return digest;
}

std::string to_hex(std::string_view bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned bytes keep the shifted index within 0 to 15: 0xAF gives 10 and 15, so "af".
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The view borrows the digest's memory, so the digest must outlive it.
std::string_view digest_bytes(const Sha256Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // A count of zero gives an empty string without asking the source.
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    log_line("the secure random source failed");
    std::abort();
  }
  return out;
}

}  // namespace brisel::support
