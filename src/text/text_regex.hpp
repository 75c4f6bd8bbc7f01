#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::text {

// A compiled PCRE2 pattern in UTF mode with Unicode properties (\s, \b and \w are Unicode
// aware). Immutable after compilation, so one pattern may be used from several threads.
class Regex {
 public:
  // None when the pattern does not compile.
  static std::optional<Regex> compile(std::string_view pattern, bool caseless);

  // Every non-overlapping match, left to right, replaced by `replacement` taken literally.
  // A text the engine cannot search (a resource limit was hit) comes back unchanged.
  [[nodiscard]] std::string replace_all_literal(std::string_view text,
                                                std::string_view replacement) const;

  // Where a match was found: byte offsets [start, end) of the text searched.
  struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
  };
  struct SearchFailed {};

  // The first match that starts at `from` or later, the whole text seen (a look-behind sees
  // what comes before `from`); none when there is none, or the failure when the engine cannot
  // search the text (a resource limit was hit).
  [[nodiscard]] std::expected<std::optional<Match>, SearchFailed> find(std::string_view text,
                                                                       std::size_t from) const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

// The pattern that matches `text` literally: every ASCII character other than a letter, digit
// or "_" is escaped.
std::string escape(std::string_view text);

// A word boundary for patterns of this module, in place of \b: the place between a word
// character and another character, or an end of the text. Word characters are those of Unicode's
// definition: letters and the other alphabetic characters, combining marks, numbers, connector
// punctuation and the two joiners. PCRE2's own \b leaves out the marks, so a word that ends in a
// vowel sign (Devanagari, Thai) or a combining accent would never end there, and one followed by
// an accent would end before it.
const std::string& word_boundary();

}  // namespace brisel::text
