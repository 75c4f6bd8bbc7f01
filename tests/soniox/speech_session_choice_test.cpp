// The development service's speech switch: the control body becomes the query that the
// grant's WebSocket URL carries, and that query plans the session as chosen.
#include <gtest/gtest.h>

#include "speech/session_choice.hpp"

namespace brisel::devservice::speech {
namespace {

struct ChoiceCase {
  const char* json;
  const char* query;
};

class SpeechSessionChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(SpeechSessionChoice, BecomesItsQuery) {
  // The second argument is the name a script is filed under. It shows up in the query only when
  // the body has a script, as script=control-1.
  const auto choice = read_session_choice(GetParam().json, "control-1");
  ASSERT_TRUE(choice.has_value()) << choice.error();
  EXPECT_EQ(choice->query, GetParam().query);
}

// Names change from cutAfter to cut_after on the way into the query. Text is percent-encoded, so
// "busy & slow" becomes busy%20%26%20slow, while the comma between words stays plain as their
// separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechSessionChoice,
    testing::Values(ChoiceCase{"{}", ""},
                    ChoiceCase{R"({"words":["open","don't"]})", "words=open,don%27t"},
                    ChoiceCase{R"({"fault":"error","code":503,"message":"busy & slow"})",
                               "fault=error&code=503&message=busy%20%26%20slow"},
                    ChoiceCase{R"({"fault":"cut","cutAfter":4000,"delayMs":20})",
                               "fault=cut&cut_after=4000&delay_ms=20"},
                    ChoiceCase{R"({"script":[{"on":"end","send":{"finished":true}}]})",
                               "script=control-1"}));

TEST(SpeechSessionChoiceRoundTrip, PlansTheChosenSession) {
  const auto choice = read_session_choice(
      R"({"script":[{"on":"config","send_text":"hi"},{"on":"end","action":"close"}],)"
      R"("fault":"error","code":429,"message":"a=b&c","delayMs":7})",
      "control-9");
  ASSERT_TRUE(choice.has_value()) << choice.error();
  ASSERT_TRUE(choice->script.has_value());
  // The query carries only the script's name, so the steps must be handed over under that same
  // name for the plan to find them.
  const Scripts scripts{{"control-9", *choice->script}};
  const auto plan = plan_from_target("/speech?" + choice->query, scripts);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  ASSERT_TRUE(plan->script.has_value());
  ASSERT_EQ(plan->script->size(), 2u);
  EXPECT_EQ((*plan->script)[0].text, "hi");
  EXPECT_EQ((*plan->script)[1].action, ScriptStep::Action::close);
  EXPECT_EQ(plan->fault, SessionPlan::Fault::error);
  EXPECT_EQ(plan->error_code, 429u);
  // The message contains the query's own separators and must come back whole, not split at "&" or
  // "=".
  EXPECT_EQ(plan->error_message, "a=b&c");
  EXPECT_EQ(plan->delay, std::chrono::milliseconds(7));
}

// Values of the wrong type or range are refused, not converted: "503" as a string, a negative
// delay, a number as message. "a,b" would read as two words in the query, and the misspelt "wrods"
// must not pass for an empty choice.
TEST(SpeechSessionChoiceRejects, WhatNoSessionCouldFollow) {
  for (const char* json : {"not json", "[]", R"({"fault":"sometimes"})", R"({"words":[]})",
                           R"({"words":["Open"]})", R"({"words":["a,b"]})", R"({"code":"503"})",
                           R"({"delayMs":-5})", R"({"message":1})", R"({"script":{"on":"end"}})",
                           R"({"script":[{"on":"later","send":1}]})", R"({"wrods":["open"]})"}) {
    EXPECT_FALSE(read_session_choice(json, "s").has_value()) << json;
  }
}

}  // namespace
}  // namespace brisel::devservice::speech
