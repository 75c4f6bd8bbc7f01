/*
 * Percent-encodes a string byte by byte for use as one URL path segment.
 */
#include "backend/path_segment.hpp"

namespace brisel::backend {
namespace {

// Compares ASCII ranges directly, so the locale has no influence.
bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string escape_path_segment(std::string_view value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  // "." and ".." alone are dot segments, which a URL parser resolves away.
  if (value == "." || value == "..") {
    return value == "." ? "%2E" : "%2E%2E";
  }
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    if (is_unreserved(c)) {
      escaped += c;
      continue;
    }
    // The cast keeps bytes above 0x7F from giving a negative index: 0xC3 splits into 12 and 3 and
    // becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    escaped += '%';
    escaped += digits[byte >> 4];
    escaped += digits[byte & 0x0F];
  }
  return escaped;
}

}  // namespace brisel::backend
