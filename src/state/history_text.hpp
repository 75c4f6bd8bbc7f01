#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brisel::state {

// Unicode White_Space: U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Number of maximal runs of characters that are not white space.
std::uint64_t count_words(std::string_view text);

// True for the empty text and for text made only of white space.
bool is_blank(std::string_view text);

// Number of characters (Unicode scalar values) of UTF-8 text.
std::size_t count_characters(std::string_view text);

// The leading part of UTF-8 text that holds at most `limit` characters.
std::string_view first_characters(std::string_view text, std::size_t limit);

}  // namespace brisel::state
