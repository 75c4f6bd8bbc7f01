/*
 * Checks the clean-up of dictated text: spoken line-break commands become real breaks, phrases are
 * reduced to a comparable form, and snippet triggers are swapped for their texts. Most tests walk
 * a table of inputs with the exact expected output, and a failing row prints its input or label
 * while the loop goes on to the next. The rest feed very large inputs, or several threads at once,
 * to the same functions. No fixture or state is shared, so the tests can run in any order.
 */
#include "text/postprocess.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace brisel::text {
namespace {

// A command must stand as words of its own in Latin script, so "one newline two" and "renew line
// please" stay as they are, while the Korean commands also match with no spaces around them. White
// space and a mark after the command go as well: "Done; new line! next" becomes "Done\nnext".
TEST(ApplyVoiceCommands, ReplacesSpokenLineBreaks) {
  // Only one mark before the command is taken: in "a ,;  new line b" the semicolon and the spaces
  // after it go and the comma stays. Spaces in front of the taken mark stay too, as in "a  , new
  // line b". Two commands in a row give a break each, and regex metacharacters in the text pass
  // through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"Hello, new paragraph. World", "Hello\n\nWorld"},
      {"one NEW LINE two", "one\ntwo"},
      {"one line break two", "one\ntwo"},
      {"one newline two", "one newline two"},
      {"renew line please", "renew line please"},
      {"안녕 새 문단 세계", "안녕\n\n세계"},
      {"안녕새문단세계", "안녕\n\n세계"},
      {"첫째줄바꿈둘째", "첫째\n둘째"},
      {"new paragraph", "\n\n"},
      {"  new line  ", "\n"},
      {"Done; new line! next", "Done\nnext"},
      {"   ", ""},
      {"", ""},
      {"Der Satz ist fertig new paragraph und weiter", "Der Satz ist fertig\n\nund weiter"},
      {"שלום new line עולם", "שלום\nעולם"},
      {"e\u0301te\u0301 new line ok", "e\u0301te\u0301\nok"},
      {"(.*+?[^$\\ new line ){}|", "(.*+?[^$\\\n){}|"},
      // The mark and the white space before a command go with it, from wherever the run starts.
      {"a  , new line b", "a  \nb"},
      {"a ,;  new line b", "a ,\nb"},
      {"a \t\u3000 new paragraph\u3000 b", "a\n\nb"},
      {"x :\n\n새 문단y", "x \n\ny"},
      {"one new line  new line two", "one\n\ntwo"},
      // A combining mark belongs to the word before it: "line" with an accent is another word.
      {"a new line\u0301 b", "a new line\u0301 b"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(apply_voice_commands(input, true), expected) << input;
  }
}

TEST(ApplyVoiceCommands, OffOnlyTrims) {
  // The ideographic space U+3000 is trimmed like an ASCII space, and with the flag off the command
  // words are left as plain text.
  EXPECT_EQ(apply_voice_commands("  new paragraph \u3000", false), "new paragraph");
}

TEST(ApplyVoiceCommands, HandlesLongTextAndManyThreads) {
  std::string text;
  for (int i = 0; i < 10'000; ++i) {
    text += "word new line ";
  }
  std::vector<std::jthread> threads;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> results(4);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop changes it while earlier threads may still
    // be running; the input text is shared by reference and only read.
    threads.emplace_back([&, i] { results[i] = apply_voice_commands(text, true); });
  }
  // Destroying a jthread joins it, so the results are complete before they are read below. It also
  // has to happen before the end of the scope, where the results, declared later, would be
  // destroyed before the threads.
  threads.clear();
  for (const auto& result : results) {
    // One break per repetition, including the last: the command at the very end of the text keeps
    // its newline although surrounding white space is trimmed.
    EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 10'000);
  }
}

// A long run of white space is crossed once, not once per character: with a scan per start
// position these million characters would not finish within the test's time limit.
TEST(ApplyVoiceCommands, LongRunsOfWhiteSpaceTakeLinearTime) {
  std::string mixed;
  while (mixed.size() < 900'000) {
    mixed += " \t\n";
  }
  // One run repeats a single character, the other mixes spaces, tabs and newlines (300,000 rounds
  // of three bytes).
  for (const std::string& run : {std::string(1'000'000, ' '), mixed}) {
    // The first run touches the command and disappears with it. The second stands between two
    // ordinary words, so it has to be crossed without a match and come out whole.
    EXPECT_EQ(apply_voice_commands("start" + run + "new line end" + run + "x", true),
              "start\nend" + run + "x");
  }
}

// Runs of separators become one space and the ends are trimmed, but case is kept. Hyphen and
// apostrophe separate ("e-mail it's" gives "e mail it s"), whereas # and @ belong to the phrase.
// Input made only of separators gives an empty string.
TEST(NormalizePhrase, SplitsAtSeparators) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Best,   regards!  ", "Best regards"},
      {"#tag and me@home", "#tag and me@home"},
      {"e-mail it's", "e mail it s"},
      {"はい。", "はい"},
      {"えっ、本当！？…", "えっ 本当"},
      {"Grüße\u00a0zurück", "Grüße zurück"},
      {"...", ""},
      {"", ""},
      {"ABC abc", "ABC abc"},
      // Composed, so that a whole-snippet dictation matches a trigger typed either way.
      {"Cafe\u0301, merci", "Caf\u00e9 merci"},
      {"\u1112\u1161\u11ab", "\ud55c"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(normalize_phrase(input), expected) << input;
  }
}

state::Snippet snippet(std::string trigger, std::string text) {
  // Members of a braced initializer are evaluated left to right, so the trigger is read for the id
  // before it is moved from.
  return state::Snippet{"id-" + trigger, std::move(trigger), std::move(text)};
}

// The longest trigger goes first and shorter ones then also apply to the text it inserted: "x my
// sign off" becomes "x sig here", then "x Bye here". Matching ignores case and respects word
// edges, so "cat" replaces "Cat" but not "concat" or "cats".
TEST(ExpandSnippets, ReplacesTriggers) {
  struct Case {
    const char* label;
    std::vector<state::Snippet> snippets;
    const char* text;
    const char* expected;
  };
  // Triggers and replacement texts are literal: "a.b(c" does not match "aXb(c", and "$1" is
  // inserted as typed. A space in a trigger matches any run of white space, line breaks included.
  const Case cases[] = {
      {"longest first",
       {snippet("addr", "12 Main St"), snippet("addr work", "1 Office Rd")},
       "my addr work",
       "my 1 Office Rd"},
      {"shorter inside longer's text",
       {snippet("sig", "Bye"), snippet("my sign off", "sig here")},
       "x my sign off",
       "x Bye here"},
      {"ok! any case", {snippet("ok!", "Okay.")}, "OK! fine, Ok! yes", "Okay. fine, Okay. yes"},
      {"ok! inside took!", {snippet("ok!", "Okay.")}, "I took!", "I took!"},
      {"words across line breaks", {snippet("best regards", "BR")}, "best \n\t regards", "BR"},
      {"dollar literal", {snippet("price", "$1 and \\1 and ${x}")}, "price", "$1 and \\1 and ${x}"},
      {"metacharacters in trigger", {snippet("a.b(c", "X")}, "a.b(c and aXb(c", "X and aXb(c"},
      {"unbalanced", {snippet("[(", "Y")}, "x [( y", "x Y y"},
      {"empty trigger skipped", {snippet("   ", "Z"), snippet("", "Z")}, "a b", "a b"},
      {"word boundary", {snippet("cat", "dog")}, "cat concat cats Cat", "dog concat cats dog"},
      {"non-latin", {snippet("감사", "감사합니다")}, "정말 감사", "정말 감사합니다"},
      {"rtl", {snippet("שלום", "Hello")}, "שלום עולם", "Hello עולם"},
      {"empty text", {snippet("a", "b")}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_snippets(c.text, c.snippets), c.expected) << c.label;
  }
}

// Vowel signs, virama and combining accents are parts of the word they follow: a trigger that
// ends in one ends where the word ends, and a trigger never ends before an accent of the text.
TEST(ExpandSnippets, MarksBelongToTheirWord) {
  struct Case {
    const char* label;
    state::Snippet snippet;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Hindi, ends in a vowel sign", snippet("नमस्ते", "Namaste!"), "नमस्ते दोस्त", "Namaste! दोस्त"},
      {"Hindi, two words", snippet("मेरा पता", "12 Main St"), "यह मेरा पता है", "यह 12 Main St है"},
      {"Hindi, inside a longer word", snippet("मेरा पता", "12 Main St"), "मेरा पताका", "मेरा पताका"},
      {"Thai, ends in a vowel sign", snippet("สวัสดี", "Hello"), "สวัสดี ครับ", "Hello ครับ"},
      {"Thai, at the end of the text", snippet("สวัสดี", "Hello"), "พูดว่า สวัสดี", "พูดว่า Hello"},
      {"Latin, accent follows", snippet("cafe", "coffee"), "un cafe\u0301 noir",
       "un cafe\u0301 noir"},
      {"Latin, no accent", snippet("cafe", "coffee"), "un cafe noir", "un coffee noir"},
      {"Latin, decomposed trigger", snippet("cafe\u0301", "coffee"), "un cafe\u0301 noir",
       "un coffee noir"},
      {"Latin, decomposed trigger inside a longer word", snippet("cafe\u0301", "coffee"),
       "les cafe\u0301s", "les cafe\u0301s"},
      {"Tamil, ends in a virama", snippet("நான்", "I"), "நான் வந்தேன்", "I வந்தேன்"},
      {"Tamil, inside a longer word", snippet("நான்", "I"), "நான்கு பேர்", "நான்கு பேர்"},
      {"Latin, accent before", snippet("ok", "Okay"), "e\u0301ok ok", "e\u0301ok Okay"},
      {"joiner inside a word", snippet("क", "X"), "क\u200dष क", "क\u200dष X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_snippets(c.text, {c.snippet}), c.expected) << c.label;
  }
}

// A trigger matches what a reader sees as whole characters, however the text encodes them: an
// emoji is never taken out of a longer emoji sequence, and an accent typed as its own character
// matches the same letter typed composed. Text around a match keeps its own encoding.
TEST(ExpandSnippets, MatchesWholeCharactersInEitherEncoding) {
  struct Case {
    const char* label;
    state::Snippet snippet;
    const char* text;
    const char* expected;
  };
  // A rejected place does not end the search: the toned thumb stays and the plain one right after
  // it is replaced. Regional indicators pair up from the start of their run, so a trigger made of
  // the second and third of four straddles two flags and must not match.
  const Case cases[] = {
      {"emoji alone", snippet("\U0001F44D", "X"), "great \U0001F44D job", "great X job"},
      {"emoji with a skin tone", snippet("\U0001F44D", "X"), "great \U0001F44D\U0001F3FD job",
       "great \U0001F44D\U0001F3FD job"},
      {"a later whole emoji after a toned one", snippet("\U0001F44D", "X"),
       "\U0001F44D\U0001F3FD\U0001F44D", "\U0001F44D\U0001F3FDX"},
      {"family inside a longer family", snippet("\U0001F468\u200D\U0001F469\u200D\U0001F467", "X"),
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 home",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 home"},
      {"family alone", snippet("\U0001F468\u200D\U0001F469\u200D\U0001F467", "X"),
       "\U0001F468\u200D\U0001F469\u200D\U0001F467 home", "X home"},
      {"flag letters across two flags", snippet("\U0001F1F8\U0001F1EB", "X"),
       "\U0001F1FA\U0001F1F8\U0001F1EB\U0001F1F7", "\U0001F1FA\U0001F1F8\U0001F1EB\U0001F1F7"},
      {"composed trigger, decomposed text", snippet("caf\u00e9", "coffee"), "un cafe\u0301 noir",
       "un coffee noir"},
      {"decomposed trigger, composed text", snippet("cafe\u0301", "coffee"), "un caf\u00e9 noir",
       "un coffee noir"},
      {"Hangul syllables against jamo", snippet("\ud55c\uad6d", "Korea"),
       "\u1112\u1161\u11ab\u1100\u116e\u11a8 \uc5ec\ud589", "Korea \uc5ec\ud589"},
      {"the rest keeps its encoding", snippet("ok", "Okay"), "cafe\u0301 ok", "cafe\u0301 Okay"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_snippets(c.text, {c.snippet}), c.expected) << c.label;
  }
}

TEST(ExpandSnippets, SurvivesHugeTriggersAndText) {
  // Far longer than the text, this trigger can never match; it must neither fail nor keep the
  // short trigger beside it from working.
  const std::string huge(200'000, 'a');
  const std::vector<state::Snippet> snippets{snippet(huge, "x"), snippet("b", "c")};
  EXPECT_EQ(expand_snippets("a b", snippets), "a c");
  std::string long_text;
  for (int i = 0; i < 20'000; ++i) {
    long_text += "b ";
  }
  // Trigger and replacement are one byte each, so the 40,000 bytes keep their length, the trailing
  // space included.
  EXPECT_EQ(expand_snippets(long_text, {snippet("b", "c")}).size(), long_text.size());
}

}  // namespace
}  // namespace brisel::text
