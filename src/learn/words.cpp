/*
 * Text helpers that decide whether a corrected word is vocabulary. Text is split and folded as
 * UTF-8 strings, but looked at as UTF-32 wherever single characters count, with characters and
 * utf8 converting between the two. Character classes come from ICU, so the letter and case tests
 * reach beyond ASCII. Several tests expect input that the caller has already lower-cased or
 * folded, and they compare it as it stands.
 */
#include "learn/words.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "support/unicode_text.hpp"

namespace brisel::learn {

namespace {

// Words too common to be vocabulary: a correction made only of them is never learned.
constexpr std::array<std::string_view, 256> common_words = {
    "a",          "about",   "above",     "after",     "again",    "against",   "all",
    "also",       "am",      "an",        "and",       "any",      "are",       "aren't",
    "as",         "at",      "back",      "be",        "because",  "been",      "before",
    "being",      "below",   "best",      "better",    "between",  "both",      "but",
    "by",         "can",     "can't",     "come",      "could",    "couldn't",  "day",
    "did",        "didn't",  "do",        "does",      "doesn't",  "doing",     "don't",
    "down",       "during",  "each",      "even",      "every",    "few",       "first",
    "for",        "from",    "further",   "get",       "give",     "go",        "going",
    "good",       "got",     "great",     "had",       "hadn't",   "has",       "hasn't",
    "have",       "haven't", "having",    "he",        "he'd",     "he'll",     "he's",
    "hello",      "her",     "here",      "here's",    "hers",     "herself",   "hey",
    "hi",         "him",     "himself",   "his",       "how",      "how's",     "i",
    "i'd",        "i'll",    "i'm",       "i've",      "if",       "in",        "into",
    "is",         "isn't",   "it",        "it's",      "its",      "itself",    "just",
    "know",       "last",    "let",       "let's",     "like",     "little",    "long",
    "look",       "lot",     "made",      "make",      "many",     "may",       "maybe",
    "me",         "mean",    "might",     "more",      "most",     "much",      "must",
    "my",         "myself",  "need",      "never",     "new",      "next",      "no",
    "nor",        "not",     "now",       "of",        "off",      "ok",        "okay",
    "old",        "on",      "once",      "one",       "only",     "or",        "other",
    "ought",      "our",     "ours",      "ourselves", "out",      "over",      "own",
    "people",     "please",  "put",       "quite",     "really",   "right",     "said",
    "same",       "say",     "see",       "send",      "she",      "she'd",     "she'll",
    "she's",      "should",  "shouldn't", "so",        "some",     "something", "soon",
    "still",      "such",    "sure",      "take",      "tell",     "than",      "thank",
    "thanks",     "that",    "that's",    "the",       "their",    "theirs",    "them",
    "themselves", "then",    "there",     "there's",   "these",    "they",      "they'd",
    "they'll",    "they're", "they've",   "thing",     "things",   "think",     "this",
    "those",      "though",  "through",   "time",      "to",       "today",     "tomorrow",
    "too",        "two",     "under",     "until",     "up",       "us",        "use",
    "very",       "want",    "was",       "wasn't",    "way",      "we",        "we'd",
    "we'll",      "we're",   "we've",     "week",      "well",     "were",      "weren't",
    "what",       "what's",  "when",      "when's",    "where",    "where's",   "which",
    "while",      "who",     "who's",     "whom",      "why",      "why's",     "will",
    "with",       "won't",   "work",      "would",     "wouldn't", "yeah",      "yes",
    "yesterday",  "yet",     "you",       "you'd",     "you'll",   "you're",    "you've",
    "your",       "yours",   "yourself",  "yourselves"};

// Korean particles, longest first where one ends another: the first that a word ends with is
// stripped.
constexpr std::array<std::u32string_view, 24> korean_particles = {
    U"으로", U"에서", U"에게", U"한테", U"까지", U"부터", U"처럼", U"보다",
    U"이랑", U"랑",   U"을",   U"를",   U"이",   U"가",   U"은",   U"는",
    U"에",   U"의",   U"와",   U"과",   U"도",   U"로",   U"께",   U"만"};

// Order does not matter here: is_inflection compares the whole remainder with each entry.
constexpr std::array<std::string_view, 9> english_endings = {"d",  "r",  "s",  "es", "ed",
                                                             "ly", "er", "'s", "ing"};

bool is_letter(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; }
// Wider than decimal digits: letter numbers such as Ⅳ and other numbers such as ½ count as well.
bool is_numeric(char32_t c) {
  const auto category = u_charType(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}
bool is_upper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)) != 0; }
bool is_lower(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)) != 0; }

// The two signs keep names such as "C#" and "C++" whole when split_words trims the edges.
bool is_word_character(char32_t c) {
  return c == U'#' || c == U'+' || is_letter(c) || is_numeric(c);
}

bool is_ascii(std::string_view text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass as
  // ASCII.
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u32string strip_particle(std::u32string word) {
  for (const auto particle : korean_particles) {
    // A word that is nothing but a particle stays, so the result is never emptied. At most one
    // particle goes: "학교에서" becomes "학교".
    if (word.size() > particle.size() && word.ends_with(particle)) {
      word.resize(word.size() - particle.size());
      return word;
    }
  }
  return word;
}

// Matches exactly, so the word must already be in lower case.
bool is_common_word(std::string_view word) {
  return std::ranges::find(common_words, word) != common_words.end();
}

}  // namespace

std::u32string characters(std::string_view text) {
  std::u32string out;
  for (std::size_t offset = 0; offset < text.size();) {
    // next_char moves the offset past the character it read, which is what ends this loop.
    out += support::next_char(text, offset);
  }
  return out;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  // ICU takes the length as a signed 32-bit number, so the text must be short enough to fit.
  const auto units = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                                   static_cast<std::int32_t>(text.size()));
  units.toUTF8String(out);
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  for (const auto piece : support::split_white_space(text)) {
    const std::u32string chars = characters(piece);
    const auto first = std::ranges::find_if(chars, is_word_character);
    // base() of the reverse iterator points one past the last word character, so first and last
    // form a half-open range: "(C++)," gives "C++". Marks inside a word, as in "don't", are kept.
    const auto last = std::find_if(chars.rbegin(), chars.rend(), is_word_character).base();
    // A piece without a word character has first at the end and last at the beginning, and is
    // dropped.
    if (first < last) {
      words.push_back(utf8(std::u32string_view(&*first, static_cast<std::size_t>(last - first))));
    }
  }
  return words;
}

// Makes spellings equal that differ only in case, spacing or these marks: "E-mail" and "e mail"
// both become "email". Word boundaries are lost, so the result is for comparing, not for showing.
std::string fold_phrase(std::string_view text) {
  std::u32string folded = characters(support::to_lower(text));
  std::erase_if(folded, [](char32_t c) {
    return c == U' ' || c == U'\'' || c == U'\u2019' || c == U'-' || c == U'.';
  });
  return utf8(folded);
}

bool has_inner_capital(std::string_view text) {
  bool after_first = false;
  for (const char32_t c : characters(text)) {
    // Each word of a phrase starts afresh, so "New York" has no inner capital while "GitHub" has
    // one.
    if (c == U' ') {
      after_first = false;
    } else if (after_first && is_upper(c)) {
      return true;
    } else {
      after_first = true;
    }
  }
  return false;
}

bool is_acronym(std::string_view text) {
  const std::u32string chars = characters(text);
  // Digits and marks are allowed beside the letters. Letters of a script without case, such as
  // Hangul, are not lower case and therefore pass too.
  return std::ranges::count_if(chars, is_letter) >= 2 && std::ranges::none_of(chars, is_lower);
}

// The order of the two does not matter, so adding and removing an ending are treated alike.
bool is_inflection(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    const bool a_shorter = a.size() <= b.size();
    const std::string_view shorter = a_shorter ? a : b;
    const std::string_view longer = a_shorter ? b : a;
    if (!longer.starts_with(shorter)) {
      return false;
    }
    // "test" and "testing" leave "ing", which is listed. Equal words leave an empty rest, which is
    // not, so they are no inflection here.
    const std::string_view rest = longer.substr(shorter.size());
    return std::ranges::find(english_endings, rest) != english_endings.end();
  }
  // Applies as soon as one side is not ASCII, and treats equal words as inflections, unlike the
  // branch above. Only the end of the whole text is stripped, not each word.
  return strip_particle(characters(a)) == strip_particle(characters(b));
}

bool is_distinctive_word(std::string_view phrase, std::string_view lower) {
  const std::u32string chars = characters(phrase);
  // Digits and letters beyond the Latin Extended-B block settle the matter before the common
  // words, the capitals and the length are looked at.
  if (std::ranges::any_of(chars, [](char32_t c) {
        return u_isdigit(static_cast<UChar32>(c)) != 0 || (c > U'\u024F' && is_letter(c));
      })) {
    return true;
  }
  std::vector<std::string_view> words;
  // With no space left, find gives npos, which min turns into the size; start then becomes size +
  // 1 and ends the loop.
  for (std::size_t start = 0; start <= lower.size();) {
    const std::size_t space = std::min(lower.find(' ', start), lower.size());
    words.push_back(lower.substr(start, space - start));
    start = space + 1;
  }
  // One uncommon word is enough to go on: "new york" passes because of "york". Using the
  // lower-case form keeps a capitalised "The" from slipping through.
  if (std::ranges::all_of(words, is_common_word)) {
    return false;
  }
  if (has_inner_capital(phrase) || is_acronym(phrase) || (!chars.empty() && is_upper(chars[0]))) {
    return true;
  }
  // Plain lower-case words need at least five characters: "kafka" passes, "bash" does not.
  return support::count_characters(lower) > 4;
}

// Counts the insertions, deletions and substitutions that turn one text into the other, keeping a
// single row of the usual table. Before the first round the row holds 0, 1, 2 and so on, the cost
// of building each prefix of b from nothing, so an empty a answers the length of b.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, as the next column needs it as its diagonal. At this point
      // row[j] still belongs to the previous character of a, while row[j - 1] already belongs to
      // this one.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace brisel::learn
