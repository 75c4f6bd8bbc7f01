#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brisel::support {

enum class Base64Alphabet {
  standard,  // "+/" with "=" padding
  url,       // "-_" without padding
};

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet);

// Strict: characters outside the alphabet, wrong padding (required for standard, refused for
// url), a length that cannot occur, or non-zero unused bits in the last character fail.
std::expected<std::string, std::string> base64_decode(std::string_view text,
                                                      Base64Alphabet alphabet);

}  // namespace brisel::support
