#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::support {

// Text helpers over UTF-8. "White space" is the Unicode White_Space property and a "character"
// is a Unicode scalar value. An ill-formed byte sequence decodes as one U+FFFD character, which
// is not white space, so that no input makes these functions fail.

// Decodes the character at `offset` and moves `offset` past it.
char32_t next_char(std::string_view text, std::size_t& offset);

// The last character of non-empty text.
char32_t last_char(std::string_view text);

// True for characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// A word character as snippet triggers use it, the same as text::word_boundary() sees one:
// alphabetic, a combining mark, numeric, connector punctuation ("_") or a joiner. A trigger that
// ends in a virama or an accent thus ends where its word ends, not inside a longer one.
bool is_word_char(char32_t c);

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The text without trailing White_Space characters; leading ones stay.
std::string_view trim_trailing_white_space(std::string_view text);

// The text without spaces (U+0020) and tabs at both ends; other white space stays.
std::string_view trim_spaces_tabs(std::string_view text);

// True when the text is empty after trimming.
bool is_blank(std::string_view text);

// True when the text ends in a White_Space character.
bool ends_in_white_space(std::string_view text);

// The pieces between runs of White_Space characters, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// The full Unicode lower-case mapping of every character (locale-independent).
std::string to_lower(std::string_view text);

// The first character upper-cased with the full mapping (which may give several characters).
std::string upper_first(std::string_view text);

// A-Z mapped to a-z, every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Equal byte length and equal after mapping A-Z to a-z.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

std::size_t count_characters(std::string_view text);

// The byte offsets at which the text's extended grapheme clusters (what a reader takes for one
// character: a letter with its accents, an emoji with its skin tone, emoji joined by U+200D)
// begin, then the text's size. Empty text gives {0}.
std::vector<std::size_t> grapheme_boundaries(std::string_view text);

// The text in Unicode Normalization Form C (canonical composition). Ill-formed UTF-8 is left as
// it is.
std::string to_nfc(std::string_view text);

// The first `count` characters of the text (all of it when shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace brisel::support
