/*
 * Translates between URL text and plain strings, in both directions. Form bodies can be read too,
 * once the caller puts a "?" in front.
 */
#include "query.hpp"

#include <cctype>

namespace brisel::devservice::signin {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An incomplete or invalid escape stays as it is, so "%4" and "%zz" come out unchanged, while
// "%41" gives 4 * 16 + 1 = 65, the letter A.
std::string decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string, std::less<>> query_values(std::string_view target) {
  std::map<std::string, std::string, std::less<>> values;
  const auto question = target.find('?');
  if (question == std::string_view::npos) return values;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    // Names and values are decoded only after the split, so an escaped "&" or "=" stays inside its
    // value. A piece without "=" gets an empty value.
    values[decode(piece.substr(0, equals))] =
        equals == std::string_view::npos ? std::string() : decode(piece.substr(equals + 1));
  }
  return values;
}

std::string url_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // `isalnum` is undefined for negative values, and the shift below needs 0 to 255: byte 0xC3
    // becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace brisel::devservice::signin
