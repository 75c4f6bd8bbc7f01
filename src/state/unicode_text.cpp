/*
 * Walks UTF-8 text one character at a time through decode_at, on which trimming, splitting,
 * counting and cutting are built. Offsets are byte positions that step from the end of one
 * character to the end of the next, so no cut falls inside a well-formed character. Returned views
 * point into the caller's text, which must outlive them; the lower-casing functions return new
 * strings.
 */
#include "state/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace brisel::state {
namespace {

struct Decoded {
  UChar32 character;  // negative for an ill-formed sequence
  std::size_t end;    // byte offset after it
};

// U8_NEXT moves i past the character it reads and makes c negative for ill-formed bytes. It needs
// i below length, so callers check the offset first.
Decoded decode_at(std::string_view text, std::size_t offset) {
  auto i = static_cast<std::int32_t>(offset);
  const auto length = static_cast<std::int32_t>(text.size());
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
  return {c, static_cast<std::size_t>(i)};
}

// The sign test comes first, so an ill-formed sequence counts as content and is neither trimmed
// nor split at.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Byte offset of the first character that is not white space, from `offset` on.
std::size_t skip_white_space(std::string_view text, std::size_t offset) {
  while (offset < text.size()) {
    const auto decoded = decode_at(text, offset);
    if (!is_white_space(decoded.character)) {
      return offset;
    }
    offset = decoded.end;
  }
  return offset;
}

// Byte offset just after the last character that is not white space.
std::size_t end_of_content(std::string_view text) {
  std::size_t end = 0;
  // Scans forward and remembers where the latest content ended: for "a b " end goes to 1, then 3,
  // and stays there. White space alone gives 0.
  for (std::size_t offset = 0; offset < text.size();) {
    const auto decoded = decode_at(text, offset);
    if (!is_white_space(decoded.character)) {
      end = decoded.end;
    }
    offset = decoded.end;
  }
  return end;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const std::size_t start = skip_white_space(text, 0);
  // With the front removed first, end_of_content counts from the new start; blank text is already
  // empty here.
  text.remove_prefix(start);
  return text.substr(0, end_of_content(text));
}

std::string_view trim_trailing_white_space(std::string_view text) {
  return text.substr(0, end_of_content(text));
}

bool is_blank(std::string_view text) { return skip_white_space(text, 0) == text.size(); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t offset = skip_white_space(text, 0);
  while (offset < text.size()) {
    // The offset stands on content here, so the inner loop takes at least one character and no
    // piece is empty.
    const std::size_t start = offset;
    std::size_t end = offset;
    while (end < text.size()) {
      const auto decoded = decode_at(text, end);
      if (is_white_space(decoded.character)) {
        break;
      }
      end = decoded.end;
    }
    pieces.push_back(text.substr(start, end - start));
    offset = skip_white_space(text, end);
  }
  return pieces;
}

std::string to_lower(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    return ascii_lower(text);
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lowered;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // Sizes are compared first, as std::equal with three iterators would read past the end of a
  // shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < text.size(); offset = decode_at(text, offset).end) {
    ++count;
  }
  return count;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  // For "éab" and a count of 2 the offset goes to 2, then 3, so three bytes are returned.
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    offset = decode_at(text, offset).end;
  }
  return text.substr(0, offset);
}

}  // namespace brisel::state
