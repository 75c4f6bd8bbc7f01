/*
 * Checks the text that a dictation error turns into: the sign-in error goes through the
 * translation lookup, while the cancelled, blocked and failed errors give the same text in the
 * three languages tried. The UI language is shared state, so the test ends with it set to English.
 */
#include "backend/session_types.hpp"

#include <gtest/gtest.h>

#include "state/i18n.hpp"

namespace brisel::backend {
namespace {

TEST(DictationErrorMessage, LocalizesOnlyNeedsSignIn) {
  for (const char* language : {"en", "de", "ja"}) {
    state::set_current_ui_language(language);
    EXPECT_EQ(dictation_error_message(NeedsSignIn{}), state::t("error.needsSignIn"));
    EXPECT_EQ(dictation_error_message(Cancelled{}), "Cancelled");
    EXPECT_EQ(dictation_error_message(Blocked{"Mikrofon gesperrt"}), "Mikrofon gesperrt");
    EXPECT_EQ(dictation_error_message(Failed{"carried"}), "carried");
  }
  // The loop compares two results of the same lookup, so a missing German translation could pass
  // there; these literals catch it.
  state::set_current_ui_language("de");
  EXPECT_NE(dictation_error_message(NeedsSignIn{}),
            "Sign in to Parlwise Brisel to start dictating.");
  state::set_current_ui_language("en");
  EXPECT_EQ(dictation_error_message(NeedsSignIn{}),
            "Sign in to Parlwise Brisel to start dictating.");
  EXPECT_EQ(state::dictation_task_name(state::DictationTask::translate), "translate");
}

}  // namespace
}  // namespace brisel::backend
