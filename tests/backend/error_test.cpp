/*
 * Follows a failed answer from its raw body to the sentence the user reads. read_error_body turns
 * the body into a record, backend_error_from_response weighs that record and the HTTP status to
 * pick one alternative of a variant, and backend_error_message renders it, with limit_notice
 * wording the dictation limits. The first step never fails here: a body it cannot use becomes a
 * blank record, and the status then decides alone. The rendered texts depend on the current UI
 * language, which is shared by the whole process.
 */
#include "backend/error.hpp"

#include <gtest/gtest.h>

#include "state/i18n.hpp"

namespace brisel::backend {
namespace {

using state::t;
using state::t_args;

// Fixes the language to English around each test, because the expected sentences are written out
// in English. The reset afterwards matters as well: one test switches to Japanese, and a failed
// assertion must not leave that behind for the tests that follow.
class BackendErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { state::set_current_ui_language("en"); }
  void TearDown() override { state::set_current_ui_language("en"); }
};

TEST_F(BackendErrorTest, ErrorBodyIsReadLeniently) {
  const ErrorBody full = read_error_body(
      R"( {"code":"dictation_limit","message":"m","limitedBy":"hourly","retryAfterSeconds":90.5,"upgrade":true,"extra":[1]} )");
  EXPECT_EQ(full.code, "dictation_limit");
  EXPECT_EQ(full.limitedBy, "hourly");
  EXPECT_EQ(full.retryAfterSeconds, 90.5);
  EXPECT_EQ(full.upgrade, true);
  ASSERT_TRUE(full.message);
  EXPECT_EQ(*full.message, "m");

  // An explicit null reads the same as a missing key, unlike a wrong type, which costs the whole
  // record.
  const ErrorBody nulls = read_error_body(R"({"code":null,"message":null,"upgrade":null})");
  EXPECT_FALSE(nulls.code);
  EXPECT_FALSE(nulls.message);
  EXPECT_FALSE(nulls.upgrade);

  // Each of these is a record with every key absent.
  for (const char* body :
       {"<html>oops</html>", "", "[1,2]", R"({"code":5})", R"({"code":"a","code":"b"})",
        R"({"upgrade":"yes"})", R"({"retryAfterSeconds":"60"})", R"({"code":"x"} trailing)"}) {
    // One bad part discards the good ones too: in {"code":"x"} trailing, the code itself is
    // readable, but it is dropped with the rest.
    const ErrorBody empty = read_error_body(body);
    EXPECT_FALSE(empty.code || empty.message || empty.limitedBy || empty.retryAfterSeconds ||
                 empty.upgrade)
        << body;
  }
}

TEST_F(BackendErrorTest, MessageRule) {
  // An array keeps only its strings, joined with a comma and a space, so ["a",1,"b"] gives "a, b".
  // Objects, numbers and booleans are shown as their JSON text.
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"message":"Plain text"})", "Plain text"},
      {R"({"message":["a",1,"b"]})", "a, b"},
      {R"({"message":[]})", ""},
      {R"({"message":{"k":[1,true]}})", R"({"k":[1,true]})"},
      {R"({"message":42})", "42"},
      {R"({"message":false})", "false"},
      {R"({"message":null})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_body_message(read_error_body(c.body)), c.message) << c.body;
  }
}

std::string render(std::uint16_t status, const char* body) {
  return backend_error_message(backend_error_from_response(status, read_error_body(body)));
}

TEST_F(BackendErrorTest, MappingTable) {
  // std::get throws if the answer was mapped to another kind, so a wrong mapping fails the test
  // here.
  const auto limited = [](std::uint16_t status, const char* body) {
    return std::get<Limited>(backend_error_from_response(status, read_error_body(body)));
  };
  const Limited hourly =
      limited(429, R"({"code":"dictation_limit","limitedBy":"hourly","retryAfterSeconds":90})");
  EXPECT_TRUE(hourly.hourly);
  EXPECT_FALSE(hourly.upgrade);
  EXPECT_EQ(hourly.retry_after_seconds, 90u);
  // dictation_limit with limitedBy wins over 401; anything but "hourly" is daily.
  const Limited daily = limited(
      401,
      R"({"code":"dictation_limit","limitedBy":"day","retryAfterSeconds":0.2,"upgrade":true})");
  EXPECT_FALSE(daily.hourly);
  EXPECT_TRUE(daily.upgrade);
  // Fractions of a second round up, so 0.2 becomes 1 and a short wait does not shrink to none.
  EXPECT_EQ(daily.retry_after_seconds, 1u);
  // A negative wait is dropped, but the answer still counts as a limit.
  EXPECT_FALSE(
      limited(429, R"({"code":"dictation_limit","limitedBy":"hourly","retryAfterSeconds":-1})")
          .retry_after_seconds);
  // 1e300 does not fit into 64 bits, and converting such a double directly is undefined behaviour
  // in C++, so the result has to stop at the largest value.
  EXPECT_EQ(
      limited(429, R"({"code":"dictation_limit","limitedBy":"hourly","retryAfterSeconds":1e300})")
          .retry_after_seconds,
      std::numeric_limits<std::uint64_t>::max());

  const auto kind = [](std::uint16_t status, const char* body) {
    return backend_error_from_response(status, read_error_body(body)).index();
  };
  // These are positions in the error variant. Reordering its alternatives means changing them
  // here.
  constexpr auto sign_in = 0u, no_credit = 1u, server = 5u;
  EXPECT_EQ(kind(401, "{}"), sign_in);
  // The status 401 is weighed before insufficient_credit, whereas with 403 the code decides. 402
  // means no credit whatever the body holds.
  EXPECT_EQ(kind(401, R"({"code":"insufficient_credit"})"), sign_in);
  EXPECT_EQ(kind(402, R"({"code":"whatever","message":"x"})"), no_credit);
  EXPECT_EQ(kind(402, "not json"), no_credit);
  EXPECT_EQ(kind(403, R"({"code":"insufficient_credit"})"), no_credit);
  EXPECT_EQ(kind(500, R"({"code":"dictation_limit"})"), server);  // no limitedBy
  EXPECT_EQ(kind(403, R"({"code":"forbidden","message":"Nope"})"), server);
  // A numeric code makes the record unreadable: only the status decides.
  EXPECT_EQ(kind(401, R"({"code":7,"limitedBy":"hourly"})"), sign_in);
  EXPECT_EQ(kind(402, R"({"code":7})"), no_credit);
  // The message "m" is well formed, but it is lost together with the numeric code beside it.
  EXPECT_EQ(std::get<Server>(
                backend_error_from_response(429, read_error_body(R"({"code":7,"message":"m"})")))
                .message,
            "");
}

TEST_F(BackendErrorTest, RenderedTexts) {
  EXPECT_EQ(backend_error_message(SignInExpired{}),
            "Your Parlwise sign-in expired. Please sign in again.");
  EXPECT_EQ(backend_error_message(NoCredit{}), t("error.noCredit"));
  EXPECT_EQ(backend_error_message(Timeout{}),
            "Parlwise took too long to respond. Please try again.");
  EXPECT_EQ(backend_error_message(Network{"Connection refused"}),
            "Can't reach Parlwise: Connection refused");
  // A message from the service is shown as it is, without the status. The status appears only when
  // there is no text to show.
  EXPECT_EQ(backend_error_message(Server{"Service unavailable", 503}), "Service unavailable");
  EXPECT_EQ(backend_error_message(Server{"", 500}), "Parlwise error (500).");
  EXPECT_EQ(render(500, "<html>Bad gateway</html>"), "Parlwise error (500).");
  EXPECT_EQ(render(500, R"({"message":""})"), "Parlwise error (500).");
  EXPECT_EQ(render(503, R"({"message":["Down","for",2,"maintenance"]})"), "Down, for, maintenance");
}

TEST_F(BackendErrorTest, LimitNoticeWaits) {
  const std::string hourly = "You've dictated a lot this hour.";
  const auto again = [](const std::string& wait) {
    return "You can dictate again in " + wait + ".";
  };
  // Seconds round up to whole minutes, with at least one, and only then split into hours: 3541 s
  // is 60 min, so "1 h"; 7201 s is 121 min, so "2 h 1 min". Days are not used, hence "24 h".
  const struct {
    std::optional<std::uint64_t> seconds;
    std::string wait;
  } cases[] = {
      {0, "1 min"},  {1, "1 min"},        {90, "2 min"}, {3540, "59 min"}, {3541, "1 h"},
      {3600, "1 h"}, {3660, "1 h 1 min"}, {7200, "2 h"}, {86399, "24 h"},  {7201, "2 h 1 min"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(limit_notice(Limited{c.seconds, true, false}), hourly + " " + again(c.wait))
        << *c.seconds;
  }
  // Without a known wait the sentence about dictating again is left out altogether.
  EXPECT_EQ(limit_notice(Limited{std::nullopt, true, false}), hourly);
  EXPECT_EQ(
      limit_notice(Limited{std::nullopt, false, true}),
      "You've reached today's dictation limit. Upgrade to Unlimited for more dictation time.");
  // 2^64 - 1 seconds round up to 307445734561825861 minutes, which is 5124095576030431 h 1 min.
  // Adding 59 before dividing by 60 would wrap around and give a tiny wait.
  EXPECT_EQ(
      limit_notice(Limited{std::numeric_limits<std::uint64_t>::max(), false, false}),
      t("limit.daily") + " " +
          t_args("limit.again",
                 {{"wait", t_args("time.hoursMinutes", {{"h", "5124095576030431"}, {"m", "1"}})}}));
}

TEST_F(BackendErrorTest, LimitNoticeInJapaneseHasNoSpaces) {
  state::set_current_ui_language("ja");
  // Built from the translated pieces with nothing between them, where English puts a space.
  const std::string expected =
      t("limit.hourly") + t_args("limit.again", {{"wait", t_args("time.minutes", {{"m", "2"}})}}) +
      t("limit.upgrade");
  EXPECT_EQ(
      render(
          429,
          R"({"code":"dictation_limit","limitedBy":"hourly","retryAfterSeconds":90,"upgrade":true})"),
      expected);
  // Looks at the translations themselves: none of them may bring in a Western full stop followed
  // by a space.
  EXPECT_EQ(expected.find(". "), std::string::npos);
}

}  // namespace
}  // namespace brisel::backend
