/*
 * Makes random UUIDs from 16 random bytes and checks the textual form of a UUID, whatever its
 * version.
 */
#include "support/uuid.hpp"

#include <cctype>

#include "support/crypto.hpp"

namespace brisel::support {

std::string new_uuid_v4() {
  std::string bytes = random_bytes(16);
  // Sets the version digit: 0xab becomes 0x4b.
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
  // Sets the top bits to 10, so the fourth group begins with 8, 9, a or b.
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
  const std::string hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    // isxdigit is undefined for negative values other than EOF, hence unsigned.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (hyphen_place ? c != '-' : !std::isxdigit(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace brisel::support
