/*
 * Decodes, classifies, trims, counts and changes the case of UTF-8 text with the help of ICU. The
 * functions that walk a text go through one forward decoder, and backward steps find a candidate
 * start and confirm it with that same decoder. Trimming and taking characters return views into
 * the caller's text, which must outlive them; the case functions return new strings.
 */
#include "unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace brisel::unicode {

// ICU counts in 32 bits, so the text's size must fit in int32_t, and `offset` must lie before its
// end. U8_NEXT reports a malformed sequence as a negative value but still moves on, so loops over
// this function end.
char32_t next_char(std::string_view text, std::size_t& offset) {
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(offset);
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  U8_NEXT(bytes, i, length, c);
  offset = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

namespace {

// The start of the character that ends at `end`: back over at most three continuation bytes.
// A malformed sequence decodes as one replacement character per byte, so stepping back one
// byte is then right as well.
std::size_t previous_start(std::string_view text, std::size_t floor, std::size_t end) {
  // `end` must be greater than `floor`, or this would wrap or step below the floor.
  std::size_t start = end - 1;
  for (int n = 0;
       n < 3 && start > floor && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U; ++n) {
    --start;
  }
  std::size_t next = start;
  next_char(text, next);
  // The candidate counts only if decoding it ends exactly at `end`. For C3 A9 the step back to C3
  // does; for "a" followed by a stray A9 the step reaches "a", which ends one byte early, so the
  // stray byte stands alone.
  return next == end ? start : end - 1;
}

}  // namespace

char32_t last_char(std::string_view text) {
  std::size_t start = previous_start(text, 0, text.size());
  return next_char(text, start);
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_word_char(char32_t c) {
  if (c == U'_') {
    return true;
  }
  const auto cp = static_cast<UChar32>(c);
  if (u_isUAlphabetic(cp) != 0) {
    return true;
  }
  // Letter-like and other numbers count too, such as "½". Unlike the word boundary for patterns, a
  // combining acute accent (U+0301) is no word character here.
  const auto category = u_charType(cp);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_char(text, next))) {
      break;
    }
    begin = next;
  }
  // For a text of white space only, `begin` is already at the end and the result is empty.
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, begin, end);
    std::size_t at = start;
    if (!is_white_space(next_char(text, at))) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_spaces_tabs(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) {
    return {};
  }
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool ends_in_white_space(std::string_view text) {
  return !text.empty() && is_white_space(last_char(text));
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    next_char(text, i);
  }
  return count;
}

std::string_view take_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    next_char(text, i);
  }
  return text.substr(0, i);
}

std::string to_lower(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language: "I" becomes "i" even
  // under a Turkish locale.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string upper_first(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  // Only the first character goes through ICU; the rest is appended byte for byte. "ßa" becomes
  // "SSa".
  std::size_t first_end = 0;
  next_char(text, first_end);
  auto first = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(first_end)));
  first.toUpper(icu::Locale::getRoot());
  std::string out;
  first.toUTF8String(out);
  out.append(text.substr(first_end));
  return out;
}

}  // namespace brisel::unicode
