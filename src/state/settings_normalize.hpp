#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/settings.hpp"

namespace brisel::state {

// Brings a record within its bounds: numbers clamped, texts trimmed, lists cleaned of blanks
// and duplicates and cut to their limits, snippets repaired or dropped, language choices made
// consistent. Never fails; a normalised record passes through unchanged. Draws random numbers
// only for new snippet ids.
Settings normalize_settings(Settings record);

// None stays none; a text is trimmed of White_Space and becomes none when nothing is left.
std::optional<std::string> trim_optional(const std::optional<std::string>& text);

// 2 to 8 bytes, each a lower-case ASCII letter or '-'.
bool is_language_code_shape(std::string_view text);

// The candidates, in order, that equal no known word ignoring ASCII case.
std::vector<std::string> drop_known_words(const std::vector<std::string>& candidates,
                                          const std::vector<std::string>& known);

// Limits of the lists and texts that normalisation enforces.
inline constexpr std::size_t max_dictionary_words = 300;
inline constexpr std::size_t max_dictionary_word_characters = 80;
inline constexpr std::size_t max_snippets = 200;
inline constexpr std::size_t max_trigger_characters = 80;
inline constexpr std::size_t max_snippet_text_characters = 5000;

}  // namespace brisel::state
