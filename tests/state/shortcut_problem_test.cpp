#include "state/shortcut_problem.hpp"

#include <gtest/gtest.h>

#include "state/i18n.hpp"
#include "support_code/locale_tables.hpp"

namespace brisel::state {
namespace {

constexpr ShortcutFault every_fault[] = {
    ShortcutFault::empty,     ShortcutFault::empty_part,     ShortcutFault::several_keys,
    ShortcutFault::not_a_key, ShortcutFault::modifiers_only, ShortcutFault::duplicate,
    ShortcutFault::taken,     ShortcutFault::no_such_key,    ShortcutFault::unavailable,
};

// Each fault is told in each UI language by that language's own table, the shortcut and the key
// isolated so that a right-to-left sentence keeps them, and their punctuation, in place.
TEST(ShortcutProblemText, EveryFaultInEveryLanguageComesFromItsTable) {
  for (const auto language : ui_language_codes) {
    for (const auto fault : every_fault) {
      const auto key = shortcut_fault_key(fault);
      ASSERT_FALSE(test::table_text(language, key).empty()) << language << " has no " << key;
      const ShortcutProblem problem{"Ctrl+Hyper", fault, "Hyper"};
      const auto reason = test::table_text_with(language, key, {{"key", "\u2068Hyper\u2069"}});
      EXPECT_EQ(shortcut_problem_text_in(language, problem),
                test::table_text_with(language, "error.shortcut",
                                      {{"shortcut", "\u2068Ctrl+Hyper\u2069"}, {"error", reason}}))
          << language << " " << key;
    }
  }
}

// The user reads a stored shortcut in X11's key names; the log names it as the file does.
TEST(ShortcutProblemText, NamesTheShortcutAsX11DoesAndLogsItAsStored) {
  const ShortcutProblem problem{"Cmd+Ctrl+V", ShortcutFault::taken, ""};
  EXPECT_EQ(shortcut_problem_text_in("en", problem),
            "Couldn't use the shortcut “\u2068Super+Ctrl+V\u2069”: Another program already uses "
            "these keys.");
  EXPECT_EQ(shortcut_problem_log(problem),
            "Couldn't use the shortcut “Cmd+Ctrl+V”: Another program already uses these keys.");
}

// The log is English and plain, whatever the UI language; the page gets the current language.
TEST(ShortcutProblemText, TheLogIsEnglishAndTheUiFollowsTheLanguage) {
  const ShortcutProblem problem{"Ctrl+Hyper", ShortcutFault::not_a_key, "Hyper"};
  set_current_ui_language("ar");
  EXPECT_EQ(shortcut_problem_log(problem),
            "Couldn't use the shortcut “Ctrl+Hyper”: “Hyper” is not a key.");
  EXPECT_EQ(shortcut_problem_text(problem), shortcut_problem_text_in("ar", problem));
  set_current_ui_language("de");
  EXPECT_EQ(shortcut_problem_text(problem),
            "Das Tastenkürzel „\u2068Ctrl+Hyper\u2069“ kann nicht verwendet werden: "
            "„\u2068Hyper\u2069“ ist keine Taste.");
  set_current_ui_language("en");
}

}  // namespace
}  // namespace brisel::state
