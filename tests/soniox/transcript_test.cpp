/*
 * Feeds JSON messages to apply_speech_response and checks the TranscriptSnapshot they build up.
 * One snapshot is carried from message to message: final text is appended to it, while partial
 * text is replaced by what the latest message holds. The call answers whether the stream has
 * finished, or gives an error and leaves the snapshot as it was. The remaining tests cover the
 * comparison of two snapshots, the JSON payload made from one, and the sentence shown for each
 * kind of error.
 */
#include "soniox/transcript.hpp"

#include <gtest/gtest.h>

#include "soniox/transcript_payload.hpp"
#include "state/i18n.hpp"

namespace brisel::soniox {
namespace {

// Applies the messages in order to one snapshot that starts empty. A refused message fails the
// test and is printed, but the ones after it are still applied.
TranscriptSnapshot applied(std::initializer_list<const char*> messages) {
  TranscriptSnapshot snapshot;
  for (const char* message : messages) {
    EXPECT_TRUE(apply_speech_response(message, snapshot).has_value()) << message;
  }
  return snapshot;
}

TEST(Transcript, FinalAndPartialText) {
  TranscriptSnapshot snapshot;
  // A token without "is_final" counts as partial. Texts are joined with nothing between them, so
  // the spaces have to come from the tokens: "Hello" and " world" give "Hello world".
  auto finished = apply_speech_response(
      R"({"tokens":[{"text":"Hello","is_final":true},{"text":" world","is_final":true},)"
      R"({"text":" how"}]})",
      snapshot);
  // This has to stop the test, because reading the flag out of a result that holds an error is
  // undefined.
  ASSERT_TRUE(finished.has_value());
  EXPECT_FALSE(*finished);
  EXPECT_EQ(snapshot.final_text, "Hello world");
  EXPECT_EQ(snapshot.partial_text, " how");

  const TranscriptSnapshot before = snapshot;
  // An empty token list still replaces the partial text, here " how" with nothing, while the final
  // text stays.
  ASSERT_TRUE(apply_speech_response(R"({"tokens":[]})", snapshot).has_value());
  EXPECT_EQ(snapshot.final_text, "Hello world");
  EXPECT_EQ(snapshot.partial_text, "");
  EXPECT_TRUE(transcript_changed(before, snapshot));

  const TranscriptSnapshot settled = snapshot;
  // Null is read like an empty list. The partial text was already empty, so this time nothing
  // changes.
  ASSERT_TRUE(apply_speech_response(R"({"tokens":null})", snapshot).has_value());
  EXPECT_FALSE(transcript_changed(settled, snapshot));
}

// A marker is dropped only when it is the token's whole text in lower case. A leading space or
// capitals make it ordinary text, and a token whose text is missing or null adds nothing.
TEST(Transcript, MarkersAreSkippedOnlyWhenExact) {
  const auto snapshot = applied({R"({"tokens":[{"text":"<end>","is_final":true},)"
                                 R"({"text":"<fin>","is_final":true},{"text":" <end>",)"
                                 R"("is_final":true},{"text":"<END>"},{"is_final":true},)"
                                 R"({"text":null}]})"});
  EXPECT_EQ(snapshot.final_text, " <end>");
  EXPECT_EQ(snapshot.partial_text, "<END>");
}

TEST(Transcript, TranslationStatusRoutesTextAndCounting) {
  const auto snapshot = applied(
      {R"({"tokens":[{"text":"안녕","is_final":true,"language":"ko","translation_status":"original"},)"
       R"({"text":"Hello","is_final":true,"language":"en","translation_status":"translation"},)"
       R"({"text":" both","is_final":true,"language":"en","translation_status":"none"},)"
       R"({"text":" p1","translation_status":"original"},{"text":" p2","translation_status":"none"},)"
       R"({"text":" p3","translation_status":"translation"},{"text":" p4","translation_status":"odd"}]})"});
  // "original" goes to the source text only, "translation" to the main text only, and "none" to
  // both, which is why " both" and " p2" appear twice. The unknown status "odd" is handled like
  // "translation".
  EXPECT_EQ(snapshot.source_final, "안녕 both");
  EXPECT_EQ(snapshot.final_text, "Hello both");
  EXPECT_EQ(snapshot.source_partial, " p1 p2");
  EXPECT_EQ(snapshot.partial_text, " p2 p3 p4");
  // Translated text is not counted, so "en" gets 4 from " both" without its space and nothing from
  // "Hello". The two Korean syllables make 2.
  EXPECT_EQ(snapshot.language_chars, (LanguageCounts{{"en", 4}, {"ko", 2}}));
}

TEST(Transcript, LetterCounting) {
  const auto snapshot = applied(
      {R"({"tokens":[{"text":"2024년","is_final":true,"language":"ko"},)"
       R"({"text":" ","is_final":true,"language":"en"},)"
       R"({"text":"no language","is_final":true},{"text":"empty","is_final":true,"language":""},)"
       R"({"text":"provisional","language":"fr"},)"
       R"({"text":"ª²Ⅻ©×-!","is_final":true,"language":"xx"}]})"});
  // ª is alphabetic, ² is No, Ⅻ is Nl; ©, ×, '-' and '!' are neither.
  EXPECT_EQ(snapshot.language_chars, (LanguageCounts{{"en", 0}, {"ko", 5}, {"xx", 3}}));
}

TEST(Transcript, FinishedFlagAndProvisionalReset) {
  // The unknown member "source" is ignored and does not make the message invalid.
  TranscriptSnapshot snapshot = applied({R"({"tokens":[{"text":"a"}],"source":1})"});
  ASSERT_EQ(snapshot.partial_text, "a");
  // A message without any "tokens" member clears the partial text just as an empty list does.
  auto finished = apply_speech_response(R"({"finished":true})", snapshot);
  ASSERT_TRUE(finished.has_value());
  EXPECT_TRUE(*finished);
  EXPECT_EQ(snapshot.partial_text, "");
}

struct BadCase {
  const char* name;
  const char* message;
  // Compared in full for a service error, but only as the beginning of the text for a protocol
  // error.
  SpeechError expected;
};

class TranscriptErrors : public testing::TestWithParam<BadCase> {};

TEST_P(TranscriptErrors, LeaveTheSnapshotUntouched) {
  // Seeds both final and partial text, so that a wrongly appended token and a wrongly cleared
  // partial would each show up.
  TranscriptSnapshot snapshot =
      applied({R"({"tokens":[{"text":"kept","is_final":true},{"text":"p"}]})"});
  const TranscriptSnapshot before = snapshot;
  auto result = apply_speech_response(GetParam().message, snapshot);
  ASSERT_FALSE(result.has_value());
  const auto& expected = GetParam().expected;
  // The rest of a protocol error's text describes the particular defect, so only its fixed
  // beginning is compared. The kind is asserted first, since std::get throws on another one.
  if (const auto* protocol = std::get_if<ProtocolError>(&expected)) {
    ASSERT_TRUE(std::holds_alternative<ProtocolError>(result.error()));
    EXPECT_TRUE(std::get<ProtocolError>(result.error()).text.starts_with(protocol->text))
        << std::get<ProtocolError>(result.error()).text;
  } else {
    EXPECT_EQ(result.error(), expected);
  }
  // In the first case the refused message also carries a final "x"; had it been applied, the text
  // would read "keptx".
  EXPECT_EQ(snapshot, before);
}

// The detail of a service error is the message, else the type, else "unknown error", and a code of
// 0 is still an error. Text after the object and repeated members are refused, so
// {"tokens":[],"tokens":[]} is not settled by taking the last one. A code must be a whole number
// written as such and not below zero: 5.0 and -1 both fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptErrors,
    testing::Values(
        BadCase{
            "code_and_message",
            R"({"error_code":503,"error_message":"busy","tokens":[{"text":"x","is_final":true}]})",
            ServiceError{503, "busy"}},
        BadCase{"type_only", R"({"error_type":"quota"})", ServiceError{std::nullopt, "quota"}},
        BadCase{"code_only", R"({"error_code":0})", ServiceError{0, "unknown error"}},
        BadCase{"not_json", "hello", ProtocolError{"invalid response: "}},
        BadCase{"not_an_object", "[1]", ProtocolError{"invalid response: "}},
        BadCase{"trailing_text", R"({"tokens":[]} x)", ProtocolError{"invalid response: "}},
        BadCase{"duplicate_tokens", R"({"tokens":[],"tokens":[]})",
                ProtocolError{"invalid response: duplicate"}},
        BadCase{"duplicate_in_token", R"({"tokens":[{"text":"a","text":"b"}]})",
                ProtocolError{"invalid response: duplicate"}},
        BadCase{"negative_code", R"({"error_code":-1})", ProtocolError{"invalid response: "}},
        BadCase{"float_code", R"({"error_code":5.0})", ProtocolError{"invalid response: "}},
        BadCase{"text_not_string", R"({"tokens":[{"text":5}]})",
                ProtocolError{"invalid response: "}},
        BadCase{"finished_not_bool", R"({"finished":"yes"})", ProtocolError{"invalid response: "}},
        BadCase{"tokens_not_array", R"({"tokens":{}})", ProtocolError{"invalid response: "}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Transcript, ChangeDetectionComparesCounts) {
  TranscriptSnapshot a;
  TranscriptSnapshot b;
  EXPECT_FALSE(transcript_changed(a, b));
  // An entry holding 0 is not the same as no entry, so this alone counts as a change.
  b.language_chars["en"] = 0;
  EXPECT_TRUE(transcript_changed(a, b));
  a.language_chars["en"] = 1;
  EXPECT_TRUE(transcript_changed(a, b));
  // Same size and same number under different keys: the keys have to be compared too.
  EXPECT_FALSE(language_counts_equal({{"a", 1}}, {{"b", 1}}));
}

TEST(Transcript, PayloadListsSourceTextsOnlyWhenPresent) {
  TranscriptSnapshot snapshot;
  snapshot.final_text = "Hello";
  snapshot.partial_text = " wor";
  EXPECT_EQ(transcript_payload_json(snapshot), R"({"finalText":"Hello","partialText":" wor"})");
  // Only the source text that is filled gets a member; the empty final source text is not listed
  // beside it. The quotes are escaped in the payload.
  snapshot.source_partial = "\"x\"";
  EXPECT_EQ(transcript_payload_json(snapshot),
            R"({"finalText":"Hello","partialText":" wor","sourcePartial":"\"x\""})");
}

TEST(SpeechError, MessagesCarryTheDetail) {
  // The sentences follow the current UI language, so the English texts below depend on this call.
  state::set_current_ui_language("en");
  EXPECT_EQ(speech_error_message(ServiceError{503, "busy"}), "Speech service error: 503: busy");
  // Without a code, both the number and its colon are left out.
  EXPECT_EQ(speech_error_message(ServiceError{std::nullopt, "quota"}),
            "Speech service error: quota");
  EXPECT_EQ(speech_error_message(ConnectError{"timed out"}),
            "Could not reach the speech service: timed out");
  EXPECT_EQ(speech_error_message(ProtocolError{"invalid response: x"}),
            "Speech service connection error: invalid response: x");
}

}  // namespace
}  // namespace brisel::soniox
