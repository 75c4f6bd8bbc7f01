#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisel::learn {

// The words of a text: pieces between white space, stripped at both ends of everything but
// letters, digits, "#" and "+". Inner punctuation stays ("e-mail", "don't", "#tag").
std::vector<std::string> split_words(std::string_view text);

// The text lower-cased, without spaces, apostrophes (' and U+2019), hyphens and full stops:
// two spellings that differ only in those are the same phrase.
std::string fold_phrase(std::string_view text);

// Some space-separated word has an upper-case letter after its first character ("iPhone").
bool has_inner_capital(std::string_view text);

// At least two letters and no lower-case letter ("NASA").
bool is_acronym(std::string_view text);

// One phrase is the other with a grammatical ending: an English suffix for ASCII text, a
// Korean particle otherwise.
bool is_inflection(std::string_view a, std::string_view b);

// Worth learning: a digit or a letter of a non-Latin script; never only common English words;
// else a capital (inner, acronym or initial), or more than four characters.
bool is_distinctive_word(std::string_view phrase, std::string_view lower);

// Character-wise edit distance.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b);

// The text as characters, and characters as text.
std::u32string characters(std::string_view text);
std::string utf8(std::u32string_view text);

}  // namespace brisel::learn
