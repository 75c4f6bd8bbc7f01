/*
 * Counts and classifies UTF-8 text without allocating. The word count and the blank test decode
 * character by character, because white space outside ASCII takes several bytes. The character
 * functions only look for bytes that begin a character and pass over continuation bytes.
 */
#include "state/history_text.hpp"

namespace brisel::state {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Decodes one character at the front of `text` and removes it. A byte that does not start a
// well-formed sequence counts as one character that is not white space.
char32_t take_character(std::string_view& text) {
  // The text must not be empty here; the callers' loops check that first.
  const auto lead = static_cast<unsigned char>(text.front());
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0U && lead < 0xF8U) {
    length = 4;
    value = lead & 0x07U;
  } else if (lead >= 0xE0U) {
    length = 3;
    value = lead & 0x0FU;
  } else if (lead >= 0xC0U) {
    length = 2;
    value = lead & 0x1FU;
  }
  if (length == 1 || lead >= 0xF8U || text.size() < length) {
    text.remove_prefix(1);
    return lead < 0x80U ? value : U'\uFFFD';
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!is_continuation(byte)) {
      // Only the lead byte is dropped, so the bytes after it, perhaps a space that ends the word,
      // are still decoded on their own.
      text.remove_prefix(1);
      return U'\uFFFD';
    }
    // Each continuation byte adds six bits: E2 80 A8 gives 0x2, 0x80 and then 0x2028, the line
    // separator.
    value = (value << 6U) | (byte & 0x3FU);
  }
  text.remove_prefix(length);
  return value;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::uint64_t count_words(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  while (!text.empty()) {
    const bool space = is_white_space(take_character(text));
    if (!space && !in_word) {
      ++words;
    }
    in_word = !space;
  }
  return words;
}

bool is_blank(std::string_view text) {
  while (!text.empty()) {
    if (!is_white_space(take_character(text))) {
      return false;
    }
  }
  return true;
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) {
    count += is_continuation(static_cast<unsigned char>(byte)) ? 0 : 1;
  }
  return count;
}

std::string_view first_characters(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[i]))) {
      if (seen == limit) {
        // Cuts where the next character begins, never inside one: "añb" with limit 2 is cut at
        // byte 3, after both bytes of "ñ".
        return text.substr(0, i);
      }
      ++seen;
    }
  }
  return text;
}

}  // namespace brisel::state
