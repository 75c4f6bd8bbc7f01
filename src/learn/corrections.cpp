/*
 * Turns a user's edit of inserted text into vocabulary worth learning. learned_corrections splits
 * both texts into words, has diff_words align them with the help of LcsTable, and gives up when
 * too many inserted words changed. Each small replacement then goes to candidate, which compares
 * the two phrases in ever looser forms: exact, lower-cased, folded, and last by edit distance.
 * Nothing is kept between calls.
 */
#include "learn/corrections.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "learn/words.hpp"
#include "support/unicode_text.hpp"

namespace brisel::learn {

namespace {

// Bounds the table at 301 by 301 cells and keeps its lengths far below the 16-bit limit.
constexpr std::size_t max_diff_words = 300;
constexpr std::size_t max_learned = 3;

// Longest-common-subsequence lengths from (i, j) to the ends; row-major, 16-bit.
class LcsTable {
 public:
  LcsTable(const std::vector<std::string>& a, const std::vector<std::string>& b)
      : columns_(b.size() + 1), cells_((a.size() + 1) * (b.size() + 1), 0) {
    // Runs backwards because a cell needs its lower, right and diagonal neighbours first. The
    // extra last row and column stay 0 and stand for a used-up list, which keeps i + 1 and j + 1
    // in range.
    for (std::size_t i = a.size(); i-- > 0;) {
      for (std::size_t j = b.size(); j-- > 0;) {
        at(i, j) = a[i] == b[j] ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
  }
  [[nodiscard]] std::uint16_t get(std::size_t i, std::size_t j) const {
    return cells_[i * columns_ + j];
  }

 private:
  std::uint16_t& at(std::size_t i, std::size_t j) { return cells_[i * columns_ + j]; }
  std::size_t columns_;
  std::vector<std::uint16_t> cells_;
};

std::string join(const std::vector<std::string>& words, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t k = begin; k < end; ++k) {
    if (k > begin) out += ' ';
    out += words[k];
  }
  return out;
}

bool has_letter(std::string_view text) {
  return std::ranges::any_of(
      characters(text), [](char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; });
}

// Too many inserted words changed: the text was rewritten, not corrected.
bool rewritten(const std::vector<Hunk>& hunks, std::size_t old_count) {
  std::size_t changed = 0;
  // Pure insertions add nothing, as their old range is empty.
  for (const Hunk& hunk : hunks) changed += hunk.old_end - hunk.old_start;
  // Eight old words allow 4 changed ones, seven or fewer allow 3, so a text of up to three words
  // may be replaced whole.
  const std::size_t limit = old_count > 7 ? old_count / 2 : 3;
  return changed > limit;
}

// The new phrase of one replacement when it is worth learning.
std::optional<std::string> candidate(const std::string& oldp, const std::string& newp) {
  const std::size_t length = support::count_characters(newp);
  if (length < 2 || length > 40 || !has_letter(newp) || oldp == newp) {
    return std::nullopt;
  }
  const std::string new_lower = support::to_lower(newp);
  // A change of case alone needs a telling shape: "github" to "GitHub" is learned, "paris" to
  // "Paris" is not.
  if (support::to_lower(oldp) == new_lower) {
    return has_inner_capital(newp) || is_acronym(newp) ? std::optional(newp) : std::nullopt;
  }
  const std::string old_folded = fold_phrase(oldp);
  const std::string new_folded = fold_phrase(newp);
  if (old_folded == new_folded) {
    return newp;
  }
  const std::u32string a = characters(old_folded);
  const std::u32string b = characters(new_folded);
  const std::size_t longest = std::max(a.size(), b.size());
  // Integer division: 5 characters allow 2 edits, 4 allow 1. "jason" to "JSON" is one edit and
  // passes.
  if (levenshtein(a, b) > std::max<std::size_t>(1, 2 * longest / 5)) {
    return std::nullopt;
  }
  if (is_inflection(old_folded, new_folded)) {
    return std::nullopt;
  }
  return is_distinctive_word(newp, new_lower) ? std::optional(newp) : std::nullopt;
}

}  // namespace

std::vector<Hunk> diff_words(const std::vector<std::string>& old_words,
                             const std::vector<std::string>& new_words) {
  const LcsTable lcs(old_words, new_words);
  std::vector<Hunk> hunks;
  std::optional<Hunk> open;
  std::size_t i = 0;
  std::size_t j = 0;
  const auto close = [&] {
    if (open) {
      open->old_end = i;
      open->new_end = j;
      hunks.push_back(*open);
      open.reset();
    }
  };
  while (i < old_words.size() || j < new_words.size()) {
    if (i < old_words.size() && j < new_words.size() && old_words[i] == new_words[j]) {
      close();
      ++i;
      ++j;
      continue;
    }
    if (!open) open = Hunk{.old_start = i, .new_start = j};
    // A tie steps through the new words first. The test of i must precede the lookups, as row i +
    // 1 does not exist once the old words are used up. For "a b c" against "a x c", x and then b
    // are passed before c matches, which gives one hunk, [1, 2) to [1, 2).
    if (j < new_words.size() && (i == old_words.size() || lcs.get(i, j + 1) >= lcs.get(i + 1, j))) {
      ++j;
    } else {
      ++i;
    }
  }
  // Differences at the very end have no later match to close them.
  close();
  return hunks;
}

std::vector<std::string> learned_corrections(std::string_view inserted, std::string_view current) {
  const auto old_words = split_words(inserted);
  const auto new_words = split_words(current);
  if (old_words.empty() || new_words.empty() || old_words.size() > max_diff_words ||
      new_words.size() > max_diff_words) {
    return {};
  }
  const auto hunks = diff_words(old_words, new_words);
  if (rewritten(hunks, old_words.size())) {
    return {};
  }
  std::vector<std::string> learned;
  for (const Hunk& hunk : hunks) {
    if (learned.size() >= max_learned) break;
    const std::size_t old_count = hunk.old_end - hunk.old_start;
    const std::size_t new_count = hunk.new_end - hunk.new_start;
    // Drops pure insertions and deletions too, which leave no pair of phrases to compare.
    if (old_count < 1 || old_count > 3 || new_count < 1 || new_count > 2) continue;
    auto word = candidate(join(old_words, hunk.old_start, hunk.old_end),
                          join(new_words, hunk.new_start, hunk.new_end));
    if (word && std::ranges::none_of(learned, [&](const std::string& known) {
          return support::equals_ignoring_ascii_case(known, *word);
        })) {
      learned.push_back(std::move(*word));
    }
  }
  return learned;
}

}  // namespace brisel::learn
