#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brisel::unicode {

// Text helpers over UTF-8. "Characters" are Unicode scalar values; a malformed byte counts as
// one character (U+FFFD) so that no input makes these functions fail.

// True for characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// A word character as snippet triggers use it: alphabetic, numeric or "_".
bool is_word_char(char32_t c);

// `text` without Unicode white space at both ends.
std::string_view trim(std::string_view text);

// `text` without spaces (U+0020) and tabs at both ends; other white space stays.
std::string_view trim_spaces_tabs(std::string_view text);

// True when the text ends in a Unicode white-space character.
bool ends_in_white_space(std::string_view text);

std::size_t char_count(std::string_view text);

// The first `count` characters of the text.
std::string_view take_chars(std::string_view text, std::size_t count);

// Full Unicode lower-casing (locale independent).
std::string to_lower(std::string_view text);

// The first character upper-cased with the full mapping (which may give several characters).
std::string upper_first(std::string_view text);

// Decodes the character at `offset` and moves `offset` past it.
char32_t next_char(std::string_view text, std::size_t& offset);

// The last character of non-empty text.
char32_t last_char(std::string_view text);

}  // namespace brisel::unicode
