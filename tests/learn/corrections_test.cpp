/*
 * Checks, mostly through tables of inputs and expected results, the text functions that decide
 * which words a user's edit teaches. The first tests take the pieces alone: cutting text into
 * words, folding spellings together, spotting inflections, judging whether a word is worth keeping
 * and diffing two word lists. The last table gives whole texts before and after an edit and
 * expects only the vocabulary to be learned from them. The tests share no state, and each table
 * row names its input on failure.
 */
#include "learn/corrections.hpp"

#include <gtest/gtest.h>

#include "learn/words.hpp"
#include "support/unicode_text.hpp"

namespace brisel::learn {
namespace {

using Words = std::vector<std::string>;

// Symbols that belong to a word survive at its edge, as in "#tag" and "C++", while a run of stops
// alone gives no word at all. The no-break space separates words like a plain one.
TEST(SplitWords, StripsOuterPunctuationAndKeepsInner) {
  const std::pair<const char*, Words> table[] = {
      {"Hello, world.", {"Hello", "world"}},
      {"send an e-mail, don't wait", {"send", "an", "e-mail", "don't", "wait"}},
      {"#tag C++ (note) ...", {"#tag", "C++", "note"}},
      {"  \t\n ", {}},
      {"«Zürich»\u00A0北京。", {"Zürich", "北京"}},
      {"version 2.0!", {"version", "2.0"}},
  };
  for (const auto& [text, words] : table) {
    EXPECT_EQ(split_words(text), words) << text;
  }
}

// Spellings that differ only in case, spacing or these marks fold to one key: "Wi-Fi" gives
// "wifi", as "wi fi" would. Underscores and commas stay, so not all punctuation is dropped.
TEST(FoldPhrase, LowerCasesAndDropsSpacingApostrophesHyphensAndStops) {
  const std::pair<const char*, const char*> table[] = {
      {"Wi-Fi", "wifi"}, {"O\u2019Neil", "oneil"}, {"Mc Donald's", "mcdonalds"},
      {"U.S.A.", "usa"}, {"ÉCOLE", "école"},       {"a_b,c", "a_b,c"},
  };
  for (const auto& [text, folded] : table) {
    EXPECT_EQ(fold_phrase(text), folded) << text;
  }
}

// Two equal words are no inflection of each other. Both sides may carry an ending, as the row with
// two particles on one stem shows.
TEST(IsInflection, EnglishEndingsAndKoreanParticles) {
  struct Case {
    const char* a;
    const char* b;
    bool inflection;
  };
  const Case table[] = {
      {"run", "runs", true},        {"walk", "walked", true},
      {"quick", "quickly", true},   {"jump", "jumping", true},
      {"bob's", "bob", true},       {"box", "boxes", true},
      {"run", "run", false},        {"run", "runner", false},
      {"cat", "cart", false},       {"test", "tests+", false},
      {"서울에서", "서울로", true},  // both stripped to 서울
      {"학교", "학교를", true},     {"사람이", "사람", true},
      {"으로", "로", false},  // a word no longer than its particle keeps it
      {"서울", "부산", false},      {"café", "cafés", false},  // not ASCII, no particle
  };
  for (const auto& c : table) {
    EXPECT_EQ(is_inflection(c.a, c.b), c.inflection) << c.a << " / " << c.b;
  }
}

// A capital makes the short "Jon" distinctive but does not rescue "Their", since a common word is
// refused whatever its case.
TEST(Distinctiveness, CapitalsDigitsScriptsAndCommonWords) {
  struct Case {
    const char* phrase;
    bool distinctive;
  };
  const Case table[] = {
      {"the", false},        {"there", false}, {"Their", false}, {"thank you", false},
      {"receive", true},     {"cake", false},  {"Jon", true},    {"iPhone", true},
      {"NASA", true},        {"v2", true},     {"東京", true},   {"Привет", true},
      {"hello world", true},  // "world" is no common word and the phrase is long
      {"cats", false},
  };
  for (const auto& c : table) {
    EXPECT_EQ(is_distinctive_word(c.phrase, support::to_lower(c.phrase)), c.distinctive)
        << c.phrase;
  }
  // A capital that starts a later word, as in "World", is not an inner one. An acronym may carry a
  // hyphen and digits, but one letter with a digit is not enough.
  EXPECT_TRUE(has_inner_capital("my iPhone"));
  EXPECT_FALSE(has_inner_capital("Hello World"));
  EXPECT_TRUE(is_acronym("NASA-2"));
  EXPECT_FALSE(is_acronym("A1"));
}

TEST(DiffWords, HunksFollowTheLongestCommonSubsequence) {
  // A hunk holds two half-open ranges, old begin and end, then new begin and end. {1, 2, 1, 2}
  // replaces "b" with "x"; {4, 4, 4, 5} has an empty old range, so it inserts "e" at the end; {3,
  // 4, 2, 2} has an empty new range, so it deletes "d".
  const Words old_words{"a", "b", "c", "d"};
  EXPECT_EQ(diff_words(old_words, {"a", "x", "c", "d"}), (std::vector<Hunk>{{1, 2, 1, 2}}));
  EXPECT_EQ(diff_words(old_words, {"a", "b", "c", "d", "e"}), (std::vector<Hunk>{{4, 4, 4, 5}}));
  EXPECT_EQ(diff_words(old_words, {"b", "c"}), (std::vector<Hunk>{{0, 1, 0, 0}, {3, 4, 2, 2}}));
  EXPECT_EQ(diff_words(old_words, {"z"}), (std::vector<Hunk>{{0, 4, 0, 1}}));
  EXPECT_TRUE(diff_words(old_words, old_words).empty());
}

// A change of case alone teaches nothing for "Jon", yet "iPhone" and "NASA" are learned for their
// inner capital or acronym form. With four corrected names the first three in text order are kept
// and "Andrew" is dropped.
TEST(LearnedCorrections, KeepOnlyRealVocabulary) {
  struct Case {
    const char* inserted;
    const char* current;
    Words learned;
  };
  const Case table[] = {
      {"I will recieve it tomorrow.", "I will receive it tomorrow.", {"receive"}},
      {"She likes to run every day.", "She likes to runs every day.", {}},  // inflection
      {"Fix teh bug now.", "Fix the bug now.", {}},                         // too far for 3 letters
      {"Ask jon about it.", "Ask Jon about it.", {}},                       // case only
      {"Ask jon about it.", "Ask John about it.", {"John"}},
      {"Put it over their head.", "Put it over there head.", {}},  // common word
      {"Buy an iphone today.", "Buy an iPhone today.", {"iPhone"}},
      {"The nasa launch.", "The NASA launch.", {"NASA"}},
      {"Turn on the wi fi please.", "Turn on the Wi-Fi please.", {"Wi-Fi"}},
      {"I flew to san jose del cabo airport yesterday with my family",
       "I flew to SJD airport yesterday with my family",
       {}},  // four words replaced by one
      {"one two three four five six seven eight nine ten",
       "one two three four alpha beta gamma delta epsilon zeta",
       {}},  // more than half rewritten
      {"Meet Kristin and Brain at Jhonson with Marcus and Anderw",
       "Meet Kirstin and Brian at Johnson with Marcus and Andrew",
       {"Kirstin", "Brian", "Johnson"}},                         // three at most
      {"I saw Jon and jon.", "I saw John and John.", {"John"}},  // once, whatever the case
      {"The cost is high.", "The cost is 42.", {}},              // no letter
      {"", "anything", {}},
  };
  for (const auto& c : table) {
    EXPECT_EQ(learned_corrections(c.inserted, c.current), c.learned)
        << c.inserted << " -> " << c.current;
  }
}

}  // namespace
}  // namespace brisel::learn
