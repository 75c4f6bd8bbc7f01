/*
 * Turns settings, a grant and an optional application context into a StreamConfig, then into the
 * JSON message for the speech service, and checks both. The message tests run build_stream_config
 * and then stream_config_json and compare compact text, so member order and left-out members count
 * as much as values. Each test starts from bare_settings, so an optional member appears only when
 * the test asks for it. The terms cases stop after the first step and read the list straight from
 * the config.
 */
#include "soniox/stream_config.hpp"

#include <gtest/gtest.h>

#include "support/json.hpp"

namespace brisel::soniox {
namespace {

const StreamGrant grant{"wss://speech.example/stream", "key-123", "stt-rt"};

// Empties the dictionary, the hints and the application context, so whatever the defaults hold for
// these three cannot leak into an expected message. The other fields keep their defaults, and the
// exact-message test relies on those adding nothing.
state::Settings bare_settings() {
  state::Settings settings = state::default_settings();
  settings.dictionary.clear();
  settings.languageHints.clear();
  settings.appContext = false;
  return settings;
}

std::string message_of(const StreamConfig& config) {
  return support::write_json_compact(stream_config_json(config));
}

// Derives the id from the trigger, so different triggers give different snippets. The text is
// filler, as only triggers reach the terms.
state::Snippet snippet(std::string trigger) { return {"id-" + trigger, trigger, "text"}; }

TEST(StreamConfig, CopiesTheGrantAndTheRateAndKeepsTheKeyOutOfTheMessage) {
  // The last two arguments are the application context, here none, and whether this dictation
  // translates.
  const auto config = build_stream_config(bare_settings(), grant, 16'000, std::nullopt, false);
  EXPECT_EQ(config.websocket_url, grant.websocket_url);
  EXPECT_EQ(config.api_key, grant.api_key);
  EXPECT_EQ(config.model, "stt-rt");
  EXPECT_EQ(config.sample_rate, 16'000u);
  // Comparing the whole message, rather than searching it, shows that neither the key nor the
  // address is in it. It also shows that empty context, hints and translation are left out, not
  // written as null or as empty lists.
  EXPECT_EQ(message_of(config),
            R"({"audio_format":"pcm_s16le","enable_endpoint_detection":true,)"
            R"("enable_language_identification":true,"max_endpoint_delay_ms":500,)"
            R"("model":"stt-rt","num_channels":1,"sample_rate":16000})");
}

TEST(StreamConfig, FullMessageListsEveryMemberInByteOrder) {
  state::Settings settings = bare_settings();
  settings.appContext = true;
  settings.dictionary = {"Parlwise"};
  settings.languageHints = {"en", "ko"};
  settings.translateTo = "ja";
  const auto config =
      build_stream_config(settings, grant, 16'000, StreamAppContext{"Slack", "chat"}, true);
  // Members are sorted at each level, so "general" comes before "terms" and "target_language"
  // before "type". The arrays keep their own order: "application" stays ahead of "text_type", and
  // "en" ahead of "ko". The kind "chat" is sent as the phrase "chat message".
  EXPECT_EQ(message_of(config),
            R"({"audio_format":"pcm_s16le","context":{"general":[{"key":"application",)"
            R"("value":"Slack"},{"key":"text_type","value":"chat message"}],)"
            R"("terms":["Parlwise"]},"enable_endpoint_detection":true,)"
            R"("enable_language_identification":true,"language_hints":["en","ko"],)"
            R"("max_endpoint_delay_ms":500,"model":"stt-rt","num_channels":1,)"
            R"("sample_rate":16000,"translation":{"target_language":"ja","type":"one_way"}})");
}

struct ContextCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  bool app_context_setting;
  std::optional<StreamAppContext> app;
  std::vector<std::string> dictionary;
  const char* expected_context;  // the "context" member, or "" when absent
};

class StreamConfigContext : public testing::TestWithParam<ContextCase> {};

TEST_P(StreamConfigContext, HoldsOnlyWhatIsNotEmpty) {
  const ContextCase& c = GetParam();
  state::Settings settings = bare_settings();
  settings.appContext = c.app_context_setting;
  settings.dictionary = c.dictionary;
  const auto message =
      stream_config_json(build_stream_config(settings, grant, 16'000, c.app, false));
  // The JSON text of a context that is present cannot be empty, which leaves the empty string free
  // to mean that the member is missing.
  if (std::string(c.expected_context).empty()) {
    EXPECT_FALSE(message.contains("context"));
  } else {
    EXPECT_EQ(support::write_json_compact(message["context"]), c.expected_context);
  }
}

// "general" needs both the setting and an application: setting_off lacks the first and no_app the
// second, yet both still send the dictionary terms. With no terms and no application the whole
// member goes. The last three cases trace a kind to its phrase; "other" becomes plain "text".
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamConfigContext,
    testing::Values(
        ContextCase{"setting_off",
                    false,
                    StreamAppContext{"Mail", "email"},
                    {"api"},
                    R"({"terms":["api"]})"},
        ContextCase{"no_app", true, std::nullopt, {"api"}, R"({"terms":["api"]})"},
        ContextCase{"nothing", false, std::nullopt, {}, ""},
        ContextCase{"app_only",
                    true,
                    StreamAppContext{"Code", "code"},
                    {},
                    R"({"general":[{"key":"application","value":"Code"},{"key":"text_type",)"
                    R"("value":"code, terminal commands or a prompt for a coding assistant"}]})"},
        ContextCase{"document",
                    true,
                    StreamAppContext{"Pages", "document"},
                    {},
                    R"({"general":[{"key":"application","value":"Pages"},{"key":"text_type",)"
                    R"("value":"document or notes"}]})"},
        ContextCase{"other",
                    true,
                    StreamAppContext{"Finder", "other"},
                    {},
                    R"({"general":[{"key":"application","value":"Finder"},{"key":"text_type",)"
                    R"("value":"text"}]})"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(StreamConfig, LanguageHints) {
  state::Settings settings = bare_settings();
  settings.languageHints = {"en", "ko"};
  // An active language replaces the hints instead of joining them: "en" and "ko" with "de" active
  // give one entry, "de".
  settings.activeLanguage = "de";
  auto message = stream_config_json(build_stream_config(settings, grant, 16'000, {}, false));
  EXPECT_EQ(support::write_json_compact(message["language_hints"]), R"(["de"])");

  // Both sources have to be empty before the member disappears.
  settings.activeLanguage.reset();
  settings.languageHints.clear();
  message = stream_config_json(build_stream_config(settings, grant, 16'000, {}, false));
  EXPECT_FALSE(message.contains("language_hints"));
}

struct TermsCase {
  const char* name;
  std::vector<std::string> dictionary;
  std::vector<std::string> triggers;
  std::vector<std::string> expected;
};

class StreamConfigTerms : public testing::TestWithParam<TermsCase> {};

TEST_P(StreamConfigTerms, AddsSnippetTriggersOnceWithAsciiFolding) {
  const TermsCase& c = GetParam();
  state::Settings settings = bare_settings();
  settings.dictionary = c.dictionary;
  for (const auto& trigger : c.triggers) {
    settings.snippets.push_back(snippet(trigger));
  }
  // The order matters in this comparison: dictionary words come first, then the added triggers in
  // snippet order.
  EXPECT_EQ(build_stream_config(settings, grant, 16'000, {}, false).terms, c.expected);
}

// Counts from zero, so numbered("t", 3) gives t0, t1 and t2.
std::vector<std::string> numbered(const char* prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// A trigger is dropped when an earlier term equals it after folding A to Z only: "API" goes after
// "api", but "Über" stays beside "über". The dictionary itself is not thinned. The limit of fifty
// counts snippets looked at, not terms added: with t0 in the dictionary, trigger t0 is skipped and
// the last one taken is still t49, which makes 50 terms and not 51.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamConfigTerms,
    testing::Values(
        TermsCase{"same_word_other_case", {"api"}, {"API"}, {"api"}},
        TermsCase{"no_folding_beyond_ascii",
                  {"STRASSE", "über"},
                  {"Straße", "Über"},
                  {"STRASSE", "über", "Straße", "Über"}},
        TermsCase{"earlier_trigger_counts", {}, {"Sig", "sig"}, {"Sig"}},
        TermsCase{"dictionary_keeps_its_duplicates", {"a", "a"}, {"A"}, {"a", "a"}},
        TermsCase{"first_fifty_snippets_only", {}, numbered("t", 60), numbered("t", 50)},
        TermsCase{"skipped_trigger_still_counts", {"t0"}, numbered("t", 60), numbered("t", 50)}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(StreamConfig, TranslationOnlyForATranslationDictation) {
  state::Settings settings = bare_settings();
  // The flag alone decides whether the member is sent, so even an empty target is passed on as it
  // stands.
  settings.translateTo = "";
  auto message = stream_config_json(build_stream_config(settings, grant, 16'000, {}, true));
  EXPECT_EQ(support::write_json_compact(message["translation"]),
            R"({"target_language":"","type":"one_way"})");

  // The reverse case: a target is set, but without the flag it stays out of the message.
  settings.translateTo = "ja";
  message = stream_config_json(build_stream_config(settings, grant, 16'000, {}, false));
  EXPECT_FALSE(message.contains("translation"));
}

}  // namespace
}  // namespace brisel::soniox
