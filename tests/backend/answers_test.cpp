/*
 * Feeds literal JSON to the readers of the service's answers, and compares the JSON written for
 * requests character by character. A reader gives back either the record or an error text, so the
 * tests settle which of the two they hold before looking inside. The readers are strict about the
 * keys they know: a missing required key, a wrong type or a repeated key fails the whole read,
 * while unknown keys are skipped. The error text names the record or key at fault, and several
 * tests search for that name.
 */
#include "backend/answers.hpp"

#include <gtest/gtest.h>

namespace brisel::backend {
namespace {

// The extra member shows that an unknown key does not fail the read.
constexpr const char* kGrant =
    R"({"sessionId":"s1","apiKey":"k","websocketUrl":"wss://x","model":"m","maxSessionSeconds":300,"extra":{}})";

TEST(DictationGrantReader, ReadsTheFiveKeys) {
  const auto grant = read_dictation_grant(kGrant);
  ASSERT_TRUE(grant) << grant.error();
  EXPECT_EQ(grant->sessionId, "s1");
  EXPECT_EQ(grant->apiKey, "k");
  EXPECT_EQ(grant->websocketUrl, "wss://x");
  EXPECT_EQ(grant->model, "m");
  EXPECT_EQ(grant->maxSessionSeconds, 300u);
  // 18446744073709551615 is 2^64 - 1. Read by way of a double it would turn into 2^64, so this
  // shows that the number stays an integer from the text to the field, over the full unsigned
  // 64-bit range.
  EXPECT_EQ(
      read_dictation_grant(
          R"({"sessionId":"s","apiKey":"k","websocketUrl":"w","model":"m","maxSessionSeconds":18446744073709551615})")
          ->maxSessionSeconds,
      18446744073709551615u);
}

TEST(DictationGrantReader, RejectsWhatIsNotAGrant) {
  // The seconds must be written as a plain non-negative integer: 3e2 equals 300, yet it is refused
  // like 300.5, because the exponent makes it a floating-point number.
  const struct {
    const char* body;
    const char* names;  // a part of the description
  } cases[] = {
      {R"({"sessionId":"s","apiKey":"k","websocketUrl":"w","maxSessionSeconds":1})", "model"},
      {R"({"sessionId":"s","apiKey":"k","websocketUrl":"w","model":"m","maxSessionSeconds":300.5})",
       "maxSessionSeconds"},
      {R"({"sessionId":"s","apiKey":"k","websocketUrl":"w","model":"m","maxSessionSeconds":-1})",
       "maxSessionSeconds"},
      {R"({"sessionId":"s","apiKey":"k","websocketUrl":"w","model":"m","maxSessionSeconds":3e2})",
       "maxSessionSeconds"},
      {R"({"sessionId":"s","apiKey":"k","websocketUrl":"w","model":"m","maxSessionSeconds":"300"})",
       "maxSessionSeconds"},
      {R"({"sessionId":1,"apiKey":"k","websocketUrl":"w","model":"m","maxSessionSeconds":3})",
       "sessionId"},
      {R"({"sessionId":"s","sessionId":"t","apiKey":"k","websocketUrl":"w","model":"m","maxSessionSeconds":3})",
       "duplicate"},
      {R"([])", "struct DictationGrant"},
      {R"({"sessionId":"s")", ""},
  };
  for (const auto& c : cases) {
    const auto grant = read_dictation_grant(c.body);
    // The error can only be read after a failed read, so the test stops here if a body is
    // accepted.
    ASSERT_FALSE(grant) << c.body;
    EXPECT_NE(grant.error().find(c.names), std::string::npos) << grant.error();
  }
}

// An absent chargedCredits becomes 0.0, while the other two stay unset, so a caller can tell "not
// reported" from a balance of 0. A wrong type is not the same as absent: "41" in quotes fails the
// read.
TEST(FinishResponseReader, OptionalCredit) {
  const auto full =
      read_finish_response(R"({"chargedCredits":0.2,"credit":41.5,"reservedCredit":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->credit, 41.5);
  EXPECT_EQ(full->reservedCredit, 1.0);
  const auto bare = read_finish_response(R"({"other":true})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->chargedCredits, 0.0);
  EXPECT_FALSE(bare->credit);
  EXPECT_FALSE(bare->reservedCredit);
  EXPECT_FALSE(read_finish_response(R"({"credit":"41"})"));
  EXPECT_FALSE(read_finish_response(R"({"credit":1,"credit":2})"));
}

TEST(AiResponseReader, TextIsRequired) {
  EXPECT_EQ(read_ai_response(R"({"text":"Hello.","model":"x"})")->text, "Hello.");
  // Blanks at both ends belong to the answer and must survive the reader.
  EXPECT_EQ(read_ai_response(R"({"text":"  spaced "})")->text, "  spaced ");
  // A null text counts as a wrong type, and a bare JSON string is not taken for the record.
  for (const char* body :
       {R"({})", R"({"text":null})", R"({"text":1})", R"({"text":"a","text":"b"})", R"("text")"}) {
    EXPECT_FALSE(read_ai_response(body)) << body;
  }
}

TEST(TokenAndMeReaders, NameTheirRecords) {
  const auto token = read_token_response(
      R"({"accessToken":"t","user":{"userId":"u","credit":3,"plan":null,"x":[1]}})");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->accessToken, "t");
  EXPECT_EQ(token->user.userId, "u");
  EXPECT_EQ(token->user.credit, 3.0);
  EXPECT_FALSE(token->user.plan);

  // An empty user is acceptable, so what fails here is the missing accessToken, and the outer
  // record is named.
  EXPECT_NE(read_token_response(R"({"user":{}})").error().find("struct TokenResponse"),
            std::string::npos);
  EXPECT_NE(read_me_response(R"({"users":{}})").error().find("struct MeResponse"),
            std::string::npos);
  // Leaving credit out is fine, as the last check shows, but an explicit null is not. The error
  // names the nested record, where the fault lies.
  EXPECT_NE(read_me_response(R"({"user":{"credit":null}})").error().find("struct UserSummary"),
            std::string::npos);
  EXPECT_NE(read_me_response(R"({"user":null})").error().find("struct UserSummary"),
            std::string::npos);
  EXPECT_TRUE(read_me_response(R"({"user":{}})"));
}

// The comparison with whole strings fixes the order of the keys too. With only sessionId set,
// appCategory still goes out as "other" and both lists as [], while the unset optionals leave no
// key behind.
TEST(AiRequestJson, KeysInOrderAndOptionalsLeftOut) {
  AiRequest bare;
  bare.sessionId = "s";
  EXPECT_EQ(write_ai_request_json(bare),
            R"({"sessionId":"s","appCategory":"other","languages":[],"terms":[]})");

  AiRequest full;
  full.sessionId = "s";
  full.text = "";
  full.level = "high";
  full.tone = "formal";
  full.instruction = "do \"it\"";
  full.selection = "sel";
  full.appName = "Mail";
  full.appCategory = "email";
  full.languages = {"en", "de"};
  full.terms = {"Parlwise"};
  EXPECT_EQ(
      write_ai_request_json(full),
      R"({"sessionId":"s","text":"","level":"high","tone":"formal","instruction":"do \"it\"","selection":"sel","appName":"Mail","appCategory":"email","languages":["en","de"],"terms":["Parlwise"]})");
}

TEST(UsageReportJson, RoundsToTwoDecimals) {
  // Halves round away from zero: 0.125 gives 0.13 and -0.125 gives -0.13. The double nearest to
  // 1.005 lies just below it, so it gives 1.0. 1.7e308 is finite, but a hundred times that exceeds
  // the range of a double, and it is written as null like infinity and NaN.
  const struct {
    double seconds;
    const char* body;
  } cases[] = {
      {12.345, R"({"audioSeconds":12.35})"},
      {0.125, R"({"audioSeconds":0.13})"},
      {0.004, R"({"audioSeconds":0.0})"},
      {7.0, R"({"audioSeconds":7.0})"},
      {1.005, R"({"audioSeconds":1.0})"},
      {-0.125, R"({"audioSeconds":-0.13})"},
      {std::numeric_limits<double>::infinity(), R"({"audioSeconds":null})"},
      {std::numeric_limits<double>::quiet_NaN(), R"({"audioSeconds":null})"},
      {1.7e308, R"({"audioSeconds":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_usage_report_json(c.seconds), c.body) << c.seconds;
  }
}

}  // namespace
}  // namespace brisel::backend
