/*
 * Converts between bytes and base64 text in either alphabet. Encoding packs three bytes into 24
 * bits and emits four 6-bit indexes; decoding looks each character up and hands out a byte as soon
 * as eight bits have gathered. The decoder accepts only what the encoder would produce for that
 * alphabet, so each byte string has a single valid spelling.
 */
#include "support/base64.hpp"

#include <array>
#include <cstdint>

namespace brisel::support {
namespace {

constexpr std::string_view standard_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view chars_of(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::standard ? standard_chars : url_chars;
}

// The inverse of an alphabet: character to index, -1 for a byte outside it. "=" is in neither
// alphabet, so misplaced padding fails as an invalid character.
std::array<int, 256> decode_table(std::string_view chars) {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    table[static_cast<unsigned char>(chars[i])] = static_cast<int>(i);
  }
  return table;
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet) {
  const auto chars = chars_of(alphabet);
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                            (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += chars[(n >> 18) & 63];
    out += chars[(n >> 12) & 63];
    out += chars[(n >> 6) & 63];
    out += chars[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing low bytes count as zero: "M" is 0x4D0000, whose top indexes 19 and 16 give "TQ".
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) {
      n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    }
    out += chars[(n >> 18) & 63];
    out += chars[(n >> 12) & 63];
    if (rest == 2) {
      out += chars[(n >> 6) & 63];
    }
    if (alphabet == Base64Alphabet::standard) {
      out.append(rest == 1 ? "==" : "=");
    }
  }
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text,
                                                      Base64Alphabet alphabet) {
  static const auto standard_table = decode_table(standard_chars);
  static const auto url_table = decode_table(url_chars);
  const auto& table = alphabet == Base64Alphabet::standard ? standard_table : url_table;

  if (alphabet == Base64Alphabet::standard) {
    if (text.size() % 4 != 0) {
      return std::unexpected("base64 text length is not a multiple of 4");
    }
    std::size_t padding = 0;
    // At most two "=" come off; a third stays and fails the table lookup.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
      ++padding;
    }
    text.remove_suffix(padding);
  }
  // One character beyond whole groups holds six bits, too few for a byte. Only url text can have
  // such a length here, since a multiple of 4 less at most two never leaves 1.
  if (text.size() % 4 == 1) {
    return std::unexpected("base64 text has an impossible length");
  }

  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int value = table[static_cast<unsigned char>(c)];
    if (value < 0) {
      return std::unexpected("invalid base64 character");
    }
    // Used bits may run off the top of the buffer; only its lowest `bits` bits, at most 12, still
    // matter.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  // "TQ" ends in index 16 (010000) and passes; "TR" ends in 17 (010001), leaves 0001 and fails.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
    return std::unexpected("base64 text has non-zero trailing bits");
  }
  return out;
}

}  // namespace brisel::support
