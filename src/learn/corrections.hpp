#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::learn {

// One difference between the inserted words and the words now in the field: the old words
// [old_start, old_end) became the new words [new_start, new_end).
struct Hunk {
  std::size_t old_start = 0;
  std::size_t old_end = 0;
  std::size_t new_start = 0;
  std::size_t new_end = 0;
  bool operator==(const Hunk&) const = default;
};

// The differences between two word lists, in order, from their longest common subsequence.
std::vector<Hunk> diff_words(const std::vector<std::string>& old_words,
                             const std::vector<std::string>& new_words);

// Up to three words or two-word phrases that the user's corrections of `inserted` into
// `current` taught: spelling fixes of real vocabulary, not rewrites, inflections or common
// words. Empty when the text was rewritten rather than corrected.
std::vector<std::string> learned_corrections(std::string_view inserted, std::string_view current);

}  // namespace brisel::learn
