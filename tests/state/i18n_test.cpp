#include "state/i18n.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

namespace brisel::state {
namespace {

// Restores the UI language a test changed.
class UiLanguage {
 public:
  explicit UiLanguage(std::string_view code) : previous_(current_ui_language()) {
    set_current_ui_language(code);
  }
  ~UiLanguage() { set_current_ui_language(previous_); }

 private:
  std::string previous_;
};

TEST(NormalizeLanguageCode, MapsTagsToUiLanguages) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {" EN ", "en"},
      {"en_GB", "en"},
      {"pt-BR", "pt"},
      {"zh", "zh"},
      {"zh-TW", "zh-TW"},
      {"ZH_hk", "zh-TW"},
      {"zh-MO", "zh-TW"},
      {"zh-Hant", "zh-TW"},
      {"zh-Hans-TW", "zh"},
      {"zh-SG", "zh"},
      {"zh-Hant-CN", "zh-TW"},
      {"nb-NO", "no"},
      {"nn", "no"},
      {"no", "no"},
      {"iw", "he"},
      {"in-ID", "id"},
      {"fil-PH", std::nullopt},
      {"", std::nullopt},
      {"hi", std::nullopt},
      {"  ", std::nullopt},
      {"de-AT", "de"},
      {"x", std::nullopt},
  };
  for (const auto& [tag, expected] : cases) {
    EXPECT_EQ(normalize_language_code(tag), expected) << "tag \"" << tag << "\"";
  }
}

TEST(UiLanguageFromTags, TakesTheFirstSupportedTagElseEnglish) {
  const std::vector<std::string> fil_de_fr{"fil-PH", "de-AT", "fr"};
  EXPECT_EQ(ui_language_from_tags(fil_de_fr), "de");
  const std::vector<std::string> only_fil{"fil-PH"};
  EXPECT_EQ(ui_language_from_tags(only_fil), "en");
  EXPECT_EQ(ui_language_from_tags({}), "en");
  const std::vector<std::string> empty_first{"", "de"};
  EXPECT_EQ(ui_language_from_tags(empty_first), "en") << "a tag without text ends the search";
}

TEST(Translate, FallsBackFromLanguageToEnglishToKey) {
  UiLanguage german("de");
  EXPECT_NE(t("tray.quit"), t("no.such.key"));
  EXPECT_EQ(t("no.such.key"), "no.such.key");
  {
    UiLanguage english("en");
    EXPECT_EQ(t("tray.quit"), "Quit Parlwise Brisel");
  }
  EXPECT_NE(t("tray.quit"), "Quit Parlwise Brisel") << "German has its own text";
  UiLanguage unknown("xx");
  EXPECT_EQ(t("tray.quit"), "Quit Parlwise Brisel");
}

TEST(TranslateArgs, ReplacesPlaceholdersInOrderAndLeavesUnknownOnes) {
  UiLanguage english("en");
  EXPECT_EQ(t_args("error.save", {{"file", "/x/a.json"}, {"error", "denied"}}),
            "Could not save /x/a.json: denied");
  EXPECT_EQ(t_args("error.save", {{"file", "{error}"}, {"error", "E"}}), "Could not save E: E")
      << "each replacement works on the result of the previous one";
  EXPECT_EQ(t_args("error.heardNothing", {{"other", "x"}}),
            "Didn't hear anything from “{device}”. Check your microphone in Settings.");
  EXPECT_EQ(t_args("time.hoursMinutes", {{"h", "1"}, {"m", "5"}}), "1 h 5 min");
}

TEST(LanguageDisplayName, NativeNamesElseUpperCase) {
  EXPECT_EQ(language_display_name("vi"), "Tiếng Việt");
  EXPECT_EQ(language_display_name("ko"), "한국어");
  EXPECT_EQ(language_display_name("EN"), "EN");
  EXPECT_EQ(language_display_name("xx"), "XX");
}

TEST(HoldKeyLabel, UsesPcKeyNames) {
  UiLanguage english("en");
  EXPECT_EQ(hold_key_label(HoldKey::rightCommand), "Right Super");
  EXPECT_EQ(hold_key_label(HoldKey::rightOption), "Right Alt");
  EXPECT_EQ(hold_key_label(HoldKey::rightControl), "Right Ctrl");
  EXPECT_EQ(hold_key_label(HoldKey::fn), "fn");
  UiLanguage german("de");
  EXPECT_EQ(hold_key_label(HoldKey::ctrlWin), "Ctrl + Win");
}

// The overlay and the bar isolate the label in their sentences, and an isolate takes its
// direction from its first letter: in a right-to-left language the key's Latin name is isolated
// within the label too, or "Ctrl الأيمن" would take the direction of "Ctrl" and show its words
// the wrong way round. Where both directions agree nothing is added.
TEST(HoldKeyLabel, IsolatesTheKeyNameInARightToLeftLabel) {
  const std::tuple<std::string_view, HoldKey, std::string_view> cases[] = {
      {"ar", HoldKey::rightControl, "\u2068Ctrl\u2069 الأيمن"},
      {"he", HoldKey::rightCommand, "\u2068Super\u2069 ימני"},
      {"ar", HoldKey::fn, "fn"},
      {"ja", HoldKey::rightOption, "右Alt"},
      {"de", HoldKey::rightControl, "Ctrl rechts"},
  };
  for (const auto& [language, key, label] : cases) {
    UiLanguage current(language);
    EXPECT_EQ(hold_key_label(key), label) << language;
  }
}

// A name comes from outside (a device, a file, a key the user typed): its own embedding,
// override and isolate characters would end the isolate early or turn the rest of the sentence
// around, so they are left out; marks that reach no further than the name stay.
TEST(Isolate, KeepsTheNameWithinItsIsolate) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"USB", "\u2068USB\u2069"},
      {"Mic\u2069\u202E (USB)", "\u2068Mic (USB)\u2069"},
      {"\u202Bמיקרופון\u202C \u2066USB\u2069", "\u2068מיקרופון USB\u2069"},
      {"\u202A\u202D\u2067\u2068", "\u2068\u2069"},
      {"a\u200Fb\u061C", "\u2068a\u200Fb\u061C\u2069"},
      {"cut \xE2\x80", "\u2068cut \xE2\x80\u2069"},
  };
  for (const auto& [name, isolated] : cases) {
    EXPECT_EQ(isolate(name), isolated) << name;
  }
}

// The shortcut reader takes the Mac's names of the modifiers; the user reads X11's.
TEST(ShortcutLabel, NamesTheModifiersAsX11Does) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Cmd+Ctrl+V", "Super+Ctrl+V"},
      {"command+OPTION+Meta+Win+x", "Super+Alt+Super+Super+x"},
      {"CmdOrCtrl+Shift+D", "Ctrl+Shift+D"},
      {"CommandOrControl + Space", "Ctrl + Space"},
      {"Ctrl+Alt+Super+Shift+F5", "Ctrl+Alt+Super+Shift+F5"},
      {"Cmd", "Super"},
      {"Ctrl++Cmd", "Ctrl++Super"},
      {"Cmdx+Hyper", "Cmdx+Hyper"},
      {"", ""},
  };
  for (const auto& [stored, shown] : cases) {
    EXPECT_EQ(shortcut_label(stored), shown) << stored;
  }
}

TEST(Translate, ConcurrentFirstUseIsSafe) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] { EXPECT_FALSE(t("tray.quit").empty()); });
  }
}

}  // namespace
}  // namespace brisel::state
