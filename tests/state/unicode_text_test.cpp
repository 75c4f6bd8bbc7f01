/*
 * Holds the text helpers to Unicode rules where working by byte or by ASCII letter would give
 * another answer, and the ASCII-only helpers to leaving letters such as Ä alone.
 */
#include "state/unicode_text.hpp"

#include <gtest/gtest.h>

namespace brisel::state {
namespace {

TEST(UnicodeText, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
  // U+2000 to U+200A is sampled at its two ends and one point between.
  const std::string every_space =
      "\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000";
  EXPECT_EQ(trim_white_space(every_space + "a b" + every_space), "a b");
  EXPECT_TRUE(is_blank(every_space));
  // Zero-width space and the byte-order mark are not White_Space.
  EXPECT_EQ(trim_white_space("\u200bx\ufeff"), "\u200bx\ufeff");
  EXPECT_EQ(trim_trailing_white_space("  x \u3000"), "  x");
  EXPECT_EQ(split_white_space("\ta  b\u00a0c "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(split_white_space(" \u3000 ").empty());
}

TEST(UnicodeText, LowerCaseAndCharacters) {
  // The final Σ becomes ς but the first σ, so lowering has to look at a letter's neighbours.
  EXPECT_EQ(to_lower("ÄRGER Straße ΣΑΣ"), "ärger straße σας");
  EXPECT_EQ(to_lower("İ"), "i\u0307") << "full mapping, not one character for one";
  EXPECT_EQ(ascii_lower("ÄB"), "Äb");
  EXPECT_TRUE(equals_ignoring_ascii_case("Parlwise", "pARLWISE"));
  EXPECT_FALSE(equals_ignoring_ascii_case("Ärger", "ärger"));
  EXPECT_EQ(count_characters("aé日😀"), 4u);
  EXPECT_EQ(first_characters("aé日😀", 3), "aé日");
  EXPECT_EQ(first_characters("ab", 5), "ab");
  // The literal is split because \xff directly followed by b would be read as one longer hex
  // escape.
  EXPECT_EQ(count_characters("a\xff"
                             "b"),
            3u)
      << "an ill-formed byte counts as one";
}

}  // namespace
}  // namespace brisel::state
