#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::state {

// Text helpers over UTF-8 where "white space" is the Unicode White_Space property and a
// "character" is a Unicode scalar value. An ill-formed byte sequence counts as one character
// that is not white space.

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The text without trailing White_Space characters; leading ones stay.
std::string_view trim_trailing_white_space(std::string_view text);

// True when the text is empty after trimming.
bool is_blank(std::string_view text);

// The pieces between runs of White_Space characters, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// The full Unicode lower-case mapping of every character (locale-independent).
std::string to_lower(std::string_view text);

// A-Z mapped to a-z, every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Equal byte length and equal after mapping A-Z to a-z.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

std::size_t count_characters(std::string_view text);

// The first `count` characters of the text (all of it when shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace brisel::state
