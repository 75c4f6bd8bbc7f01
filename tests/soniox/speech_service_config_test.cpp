// The development speech service checks the configuration message as strictly as the client
// writes it, so that a drift in the client's bytes fails the end-to-end tests.
#include <gtest/gtest.h>

#include "soniox/stream_config.hpp"
#include "speech/config_check.hpp"

namespace brisel::devservice::speech {
namespace {

// Feeds the client's own writer straight into the service's check. Hints, terms, context pairs and
// a translation target are filled in, so these optional parts are met in the client's own key
// order and number format.
TEST(SpeechServiceConfig, AcceptsWhatTheClientWrites) {
  soniox::StreamConfig config;
  config.model = "m";
  config.sample_rate = 16'000;
  config.language_hints = {"en"};
  config.terms = {"Parlwise"};
  config.context_pairs = {{"application", "Mail"}, {"text_type", "email"}};
  config.translation_target = "de";
  const auto checked =
      check_configuration(support::write_json_compact(soniox::stream_config_json(config)));
  // Stops here on a refusal, because the lines below read through the result.
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_EQ(checked->sample_rate, 16'000u);
  EXPECT_EQ(checked->translation_target, "de");
}

class SpeechServiceConfigRejects : public testing::TestWithParam<const char*> {};

TEST_P(SpeechServiceConfigRejects, ABadMessage) {
  // The cases have no name generator and show up only by index, so a failure prints the message
  // itself.
  EXPECT_FALSE(check_configuration(GetParam()).has_value()) << GetParam();
}

// The base message without its first member: it starts after a comma and brings the closing brace,
// so a caller must put the opening brace and audio_format in front. The keys stand in alphabetical
// order.
constexpr const char* base_tail =
    R"("enable_endpoint_detection":true,"enable_language_identification":true,)"
    R"("max_endpoint_delay_ms":500,"model":"m","num_channels":1,"sample_rate":16000})";

// Apart from the first two, these are near misses of the base message. 500.0 equals 500 but is
// written as a fraction; context and language_hints are refused when present but empty; one
// context puts terms before an empty general; the translation puts type before target_language. An
// empty model is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechServiceConfigRejects,
    testing::Values(
        "not json", "[]",
        // out of order
        R"({"model":"m","audio_format":"pcm_s16le","enable_endpoint_detection":true,)"
        R"("enable_language_identification":true,"max_endpoint_delay_ms":500,"num_channels":1,)"
        R"("sample_rate":16000})",
        // the key never belongs in the message
        R"({"api_key":"k","audio_format":"pcm_s16le",)"
        R"("enable_endpoint_detection":true,"enable_language_identification":true,)"
        R"("max_endpoint_delay_ms":500,"model":"m","num_channels":1,"sample_rate":16000})",
        R"({"audio_format":"pcm_f32le",)"
        R"("enable_endpoint_detection":true,"enable_language_identification":true,)"
        R"("max_endpoint_delay_ms":500,"model":"m","num_channels":1,"sample_rate":16000})",
        R"({"audio_format":"pcm_s16le",)"
        R"("enable_endpoint_detection":true,"enable_language_identification":true,)"
        R"("max_endpoint_delay_ms":500.0,"model":"m","num_channels":1,"sample_rate":16000})",
        R"({"audio_format":"pcm_s16le","context":{},)"
        R"("enable_endpoint_detection":true,"enable_language_identification":true,)"
        R"("max_endpoint_delay_ms":500,"model":"m","num_channels":1,"sample_rate":16000})",
        R"({"audio_format":"pcm_s16le","context":{"terms":["a"],"general":[]},)"
        R"("enable_endpoint_detection":true,"enable_language_identification":true,)"
        R"("max_endpoint_delay_ms":500,"model":"m","num_channels":1,"sample_rate":16000})",
        R"({"audio_format":"pcm_s16le",)"
        R"("enable_endpoint_detection":true,"enable_language_identification":true,)"
        R"("language_hints":[],"max_endpoint_delay_ms":500,"model":"m","num_channels":1,)"
        R"("sample_rate":16000})",
        R"({"audio_format":"pcm_s16le",)"
        R"("enable_endpoint_detection":true,"enable_language_identification":true,)"
        R"("max_endpoint_delay_ms":500,"model":"m","num_channels":1,"sample_rate":16000,)"
        R"("translation":{"type":"one_way","target_language":"de"}})",
        R"({"audio_format":"pcm_s16le",)"
        R"("enable_endpoint_detection":true,"enable_language_identification":true,)"
        R"("max_endpoint_delay_ms":500,"model":"","num_channels":1,"sample_rate":16000})"));

// The control for the refused cases: the plain message passes without context, hints or
// translation, so a refusal above comes from what that case changed.
TEST(SpeechServiceConfig, BaseMessageIsAccepted) {
  EXPECT_TRUE(
      check_configuration(std::string(R"({"audio_format":"pcm_s16le",)") + base_tail).has_value());
}

}  // namespace
}  // namespace brisel::devservice::speech
