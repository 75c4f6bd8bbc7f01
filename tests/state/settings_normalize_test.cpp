/*
 * Feeds untidy settings records to normalize_settings and compares the result with exact expected
 * values. The normalising cases start from the default record and alter just the fields they
 * concern. Together they fix the limits, the fallbacks and the order of steps, such as trimming
 * before comparing and cutting before the blank check. The last case calls the small helpers
 * directly.
 */
#include "state/settings_normalize.hpp"

#include <gtest/gtest.h>

#include "support/uuid.hpp"

namespace brisel::state {
namespace {

Settings with(const std::function<void(Settings&)>& change) {
  Settings s = default_settings();
  change(s);
  return s;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(NormalizeSettings, DefaultsAndNormalisedRecordsPassUnchanged) {
  EXPECT_EQ(normalize_settings(default_settings()), default_settings());
  // The hints come down to en and ko: the second en is a duplicate once " EN" is trimmed and
  // lower-cased, and tenletters is over 8 bytes. The second snippet's text has 5013 characters;
  // the cut at 5000 leaves 4990 letters and 10 spaces, and the spaces are then trimmed.
  Settings messy = with([](Settings& s) {
    s.languageHints = {" EN", "en", "ko", "", "tenletters"};
    s.snippets = {{"", " a \t b ", "text  "},
                  // Cut inside a run of white space: the cut's trailing spaces go too.
                  {"", "cut", repeat("a", 4990) + repeat(" ", 20) + "end"},
                  // Nothing but white space up to the limit: blank once cut.
                  {"", "blank", repeat(" ", 5000) + "x"}};
    s.activeLanguage = " KO ";
  });
  const Settings once = normalize_settings(messy);
  // Holds only if the second pass keeps the ids that the first one filled in, since a new id would
  // make the records differ.
  EXPECT_EQ(normalize_settings(once), once);
  ASSERT_EQ(once.snippets.size(), 2u);
  EXPECT_EQ(once.snippets[1].text, repeat("a", 4990));
}

TEST(NormalizeSettings, ClampsNumbers) {
  // The ranges are 11 to 24 for the text size, 1 to 8 lines and 30 to 3600 seconds, ends included.
  // Values outside move to the nearer end: 29 becomes 30 and 3601 becomes 3600.
  const struct {
    std::uint8_t text_size, max_lines;
    std::uint64_t seconds;
    std::uint8_t want_size, want_lines;
    std::uint64_t want_seconds;
  } cases[] = {
      {0, 0, 0, 11, 1, 30},        {200, 9, 29, 24, 8, 30}, {13, 3, 3601, 13, 3, 3600},
      {255, 255, 600, 24, 8, 600}, {11, 1, 30, 11, 1, 30},  {24, 8, 3600, 24, 8, 3600},
  };
  for (const auto& c : cases) {
    const Settings s = normalize_settings(with([&](Settings& r) {
      r.overlay.textSize = c.text_size;
      r.overlay.maxLines = c.max_lines;
      r.maxDictationSeconds = c.seconds;
    }));
    EXPECT_EQ(s.overlay.textSize, c.want_size);
    EXPECT_EQ(s.overlay.maxLines, c.want_lines);
    EXPECT_EQ(s.maxDictationSeconds, c.want_seconds);
  }
}

TEST(NormalizeSettings, TrimsShortcutsAndDeviceAndMapsTheUiLanguage) {
  const Settings s = normalize_settings(with([](Settings& r) {
    // Trimming covers Unicode white space: U+3000 here, U+00A0 and U+2028 below.
    r.shortcut = " \u3000Ctrl+Shift+D\t ";
    r.handsFreeShortcut = "   ";
    r.scratchpadShortcut = "";
    r.cancelShortcut = "\u00a0Escape\u2028";
    r.inputDevice = "  USB Mic  ";
    r.uiLanguage = "pt_BR";
    r.holdKey = HoldKey::ctrlWin;
  }));
  EXPECT_EQ(s.shortcut, "Ctrl+Shift+D");
  EXPECT_EQ(s.handsFreeShortcut, std::nullopt);
  EXPECT_EQ(s.scratchpadShortcut, std::nullopt);
  EXPECT_EQ(s.cancelShortcut, "Escape");
  EXPECT_EQ(s.pasteLastShortcut, "Cmd+Ctrl+V");
  EXPECT_EQ(s.inputDevice, "  USB Mic  ") << "a device name is not trimmed";
  EXPECT_EQ(s.uiLanguage, "pt");
  EXPECT_EQ(s.holdKey, HoldKey::fn);

  const Settings blank = normalize_settings(with([](Settings& r) {
    r.inputDevice = " \t";
    r.uiLanguage = "xx";
    r.holdKey = HoldKey::off;
  }));
  EXPECT_EQ(blank.inputDevice, std::nullopt);
  EXPECT_EQ(blank.uiLanguage, std::nullopt);
  EXPECT_EQ(blank.holdKey, HoldKey::off);
}

TEST(NormalizeSettings, CleansLanguageLists) {
  const Settings s = normalize_settings(with([](Settings& r) {
    r.languageHints = {" EN", "en", "ko", "", "tenletters", "english", "ÉÉÉÉ"};
    // Stricter than the hints: a code needs 2 to 8 characters from a to z or hyphen. The digit
    // drops deutsc1, the length x and the non-ASCII letters ÄÄ; DE and "zh-TW " repeat earlier
    // codes once trimmed and lower-cased.
    r.dismissedLanguages = {"de", "DE", "deutsc1", "x", "zh-tw", "ÄÄ", "zh-TW "};
  }));
  // Hints need only 1 to 8 bytes; "ÉÉÉÉ" lower-cased is 8 bytes.
  EXPECT_EQ(s.languageHints, (std::vector<std::string>{"en", "ko", "english", "éééé"}));
  EXPECT_EQ(s.dismissedLanguages, (std::vector<std::string>{"de", "zh-tw"}));
  EXPECT_TRUE(normalize_settings(with([](Settings& r) {
                r.languageHints = {" ", ""};
              })).languageHints.empty());
}

TEST(NormalizeSettings, CleansTheDictionary) {
  const Settings s = normalize_settings(with([](Settings& r) {
    // The first spelling of a word wins and only ASCII case is ignored. ÄRGER therefore repeats
    // Ärger, with which it shares the capital Ä, but ärger is a word of its own. The limit of 80
    // counts characters, not bytes: 80 times é takes 160 bytes and stays.
    r.dictionary = {"  Parlwise ",   "PARLWISE", "parlwise", "",     repeat("x", 81),
                    repeat("é", 80), "Ärger",    "ärger",    "ÄRGER"};
  }));
  EXPECT_EQ(s.dictionary,
            (std::vector<std::string>{"Parlwise", repeat("é", 80), "Ärger", "ärger"}));

  const Settings many = normalize_settings(with([](Settings& r) {
    r.dictionary.clear();
    for (int i = 0; i < 350; ++i) r.dictionary.push_back("w" + std::to_string(i));
  }));
  ASSERT_EQ(many.dictionary.size(), 300u);
  EXPECT_EQ(many.dictionary.back(), "w299");
}

TEST(NormalizeSettings, RepairsAndDropsSnippets) {
  const Settings s = normalize_settings(with([](Settings& r) {
    // Triggers are compared with white space collapsed and in full lower case, unlike dictionary
    // words, so ärger repeats Ärger here. Texts lose white space at their end only. Lengths count
    // characters: 6000 times ü is cut to 5000, which is 10000 bytes.
    r.snippets = {
        {"keep-id ", " my\t  home\u3000address ", "  12 Main St \n"},
        {"", "My Home Address", "duplicate, ignoring ASCII case"},
        {"", "straße", "first"},
        {"", "STRASSE", "not a duplicate: full lower case of STRASSE is strasse"},
        {"", "Straße", "duplicate"},
        {"", "Ärger", "first"},
        {"", "ärger", "duplicate ignoring non-ASCII case"},
        {"", "blank text", " \t\n"},
        {"", "   ", "blank trigger"},
        {"", repeat("é", 81), "too long"},
        {"", repeat("é", 80), "exactly 80"},
        {"", "long", repeat("ü", 6000)},
    };
  }));
  ASSERT_EQ(s.snippets.size(), 6u);
  EXPECT_EQ(s.snippets[0], (Snippet{"keep-id ", "my home address", "  12 Main St"}));
  EXPECT_EQ(s.snippets[1].trigger, "straße");
  EXPECT_EQ(s.snippets[2].trigger, "STRASSE");
  EXPECT_EQ(s.snippets[3].trigger, "Ärger");
  EXPECT_EQ(s.snippets[4].trigger, repeat("é", 80));
  EXPECT_EQ(s.snippets[5].text, repeat("ü", 5000));
  // Starts at 1 because the first snippet keeps the id it brought, trailing space included, which
  // is no UUID.
  for (std::size_t i = 1; i < s.snippets.size(); ++i) {
    EXPECT_TRUE(support::is_uuid(s.snippets[i].id)) << s.snippets[i].id;
  }
}

TEST(NormalizeSettings, NewSnippetIdsDifferAndOnlyTheFirst200Stay) {
  const Settings source = with([](Settings& r) {
    for (int i = 0; i < 250; ++i) r.snippets.push_back({"", "t" + std::to_string(i), "x"});
  });
  const Settings a = normalize_settings(source);
  const Settings b = normalize_settings(source);
  ASSERT_EQ(a.snippets.size(), 200u);
  EXPECT_EQ(a.snippets.back().trigger, "t199");
  EXPECT_NE(a.snippets[0].id, b.snippets[0].id);
  EXPECT_NE(a.snippets[0].id, a.snippets[1].id);
  EXPECT_EQ(a.snippets[0].id.size(), 36u);
}

TEST(NormalizeSettings, ChecksTranslationAndActiveLanguage) {
  const struct {
    std::string translate_to, want;
  } targets[] = {{" DE ", "de"}, {"english", "english"}, {"pt_br", "en"}, {"", "en"},
                 {"x", "en"},    {"zh-tw", "zh-tw"},     {"ελ", "en"}};
  for (const auto& c : targets) {
    EXPECT_EQ(
        normalize_settings(with([&](Settings& r) { r.translateTo = c.translate_to; })).translateTo,
        c.want)
        << c.translate_to;
  }
  // The active language must be among the hints, both sides lower-cased first, so EN matches En.
  // With no hints even en is cleared.
  const struct {
    std::optional<std::string> active;
    std::vector<std::string> hints;
    std::optional<std::string> want;
  } actives[] = {{" KO", {"en", "ko"}, "ko"},
                 {"ja", {"en", "ko"}, std::nullopt},
                 {"en", {}, std::nullopt},
                 {"EN", {"En"}, "en"},
                 {std::nullopt, {"en"}, std::nullopt}};
  for (const auto& c : actives) {
    EXPECT_EQ(normalize_settings(with([&](Settings& r) {
                r.activeLanguage = c.active;
                r.languageHints = c.hints;
              })).activeLanguage,
              c.want);
  }
}

TEST(SettingsHelpers, LanguageCodeShapeOptionalTrimAndKnownWords) {
  for (const auto* yes : {"en", "zh-tw", "abcdefgh", "--"}) {
    EXPECT_TRUE(is_language_code_shape(yes)) << yes;
  }
  for (const auto* no : {"", "e", "EN", "en1", "en_us", "abcdefghi", "é"}) {
    EXPECT_FALSE(is_language_code_shape(no)) << no;
  }
  EXPECT_EQ(trim_optional(std::nullopt), std::nullopt);
  EXPECT_EQ(trim_optional(" \u2003 "), std::nullopt);
  EXPECT_EQ(trim_optional("\u0085a b\u000b"), "a b");
  // Words of the first list found in the second are dropped, ignoring ASCII case alone: ärger goes
  // by exact match and Ärger stays.
  EXPECT_EQ(drop_known_words({"Brisel", "parlwise", "Ärger", "ärger", "new"},
                             {"PARLWISE", "brisel", "ärger"}),
            (std::vector<std::string>{"Ärger", "new"}));
}

}  // namespace
}  // namespace brisel::state
