/*
 * Checks the helpers for white space, case, character counts and word characters on UTF-8 text.
 * Many inputs are chosen so that working byte by byte, or on ASCII alone, would give another
 * answer. The ill-formed inputs follow one rule: a broken sequence counts as one character, is not
 * white space, and comes through trimming and splitting unchanged.
 */
#include "support/unicode_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::support {
namespace {

TEST(UnicodeText, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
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
  // The last sigma ends its word and becomes ς, while the first becomes σ, so the mapping has to
  // look at a letter's neighbours.
  EXPECT_EQ(to_lower("ÄRGER Straße ΣΑΣ"), "ärger straße σας");
  EXPECT_EQ(to_lower("İ"), "i\u0307") << "full mapping, not one character for one";
  EXPECT_EQ(ascii_lower("ÄB"), "Äb");
  EXPECT_TRUE(equals_ignoring_ascii_case("Parlwise", "pARLWISE"));
  EXPECT_FALSE(equals_ignoring_ascii_case("Ärger", "ärger"));
  // The four characters take 1, 2, 3 and 4 bytes, ten in all.
  EXPECT_EQ(count_characters("aé日😀"), 4u);
  EXPECT_EQ(first_characters("aé日😀", 3), "aé日");
  EXPECT_EQ(first_characters("ab", 5), "ab");
  // The literal is split because a b directly after \xff would be read as another hex digit of the
  // escape.
  EXPECT_EQ(count_characters("a\xff"
                             "b"),
            3u)
      << "an ill-formed byte counts as one";
}

TEST(UnicodeText, IllFormedBytesAreOneCharacterThatIsNotWhiteSpace) {
  // A truncated U+3000 and a lone continuation byte next to real white space.
  const std::string text = " \xe3\x80 \x80\u3000";
  // U+3000 is e3 80 80 in UTF-8. The plain space between e3 80 and the lone 80 keeps them from
  // forming it.
  EXPECT_EQ(trim_white_space(text), "\xe3\x80 \x80");
  EXPECT_EQ(trim_trailing_white_space(text), " \xe3\x80 \x80");
  EXPECT_EQ(split_white_space(text), (std::vector<std::string_view>{"\xe3\x80", "\x80"}));
  EXPECT_EQ(last_char("a\xe3\x80"), U'\uFFFD');
  EXPECT_FALSE(ends_in_white_space("a\xe3\x80"));
  EXPECT_TRUE(ends_in_white_space("a\u2029"));
  EXPECT_EQ(trim_spaces_tabs("\t \u3000a \n\t "), "\u3000a \n");
}

TEST(UnicodeText, WordCharactersAndUpperFirst) {
  for (const char32_t c : {U'a', U'\u00e9', U'\u65e5', U'7', U'\u2163', U'_', U'\u0301', U'\u0bcd',
                           U'\u203f', U'\u200d'}) {
    EXPECT_TRUE(is_word_char(c)) << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : {U' ', U'-', U'.', U'\u3000'}) {
    EXPECT_FALSE(is_word_char(c)) << static_cast<std::uint32_t>(c);
  }
  EXPECT_EQ(upper_first("\u00dfe"), "SSe") << "full mapping";
  EXPECT_EQ(upper_first("\u00e9t\u00e9"), "\u00c9t\u00e9");
  EXPECT_EQ(upper_first(""), "");
}

}  // namespace
}  // namespace brisel::support
