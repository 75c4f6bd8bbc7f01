/*
 * Runs the real HTTP client against a local development service and checks both sides: what the
 * service logged and what the caller got back. The first tests call the request functions directly
 * and expect a BackendError for each kind of failure, which they provoke by setting a fault on a
 * named route. The later ones go through the auth layer, which adds the account: the state in
 * memory, the credential store, secrets.json and a counter of change events. Requests are logged
 * in order, so a test that fetches a grant first finds its own request at index 1. Polish, command
 * and finish requests need a session, which a grant has to open beforehand.
 */
#include <chrono>
#include <tuple>

#include "auth/dictation_grant.hpp"
#include "backend/ai.hpp"
#include "backend/dictation.hpp"
#include "backend/exchange.hpp"
#include "backend/service_fixture.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support_code/speech_streaming.hpp"

namespace brisel::backend {
namespace {

using support::Json;
using namespace std::chrono_literals;

// Calls the request functions with a token of its own, past the account that the base fixture
// wires up. The token comes from the service, which the base class has already started by the time
// this member is initialised.
class ServiceApiTest : public test::ServiceFixture {
 protected:
  std::string token = service.issue_token();

  // Runs the coroutine to its end before returning, so the service's log is complete when a test
  // reads it.
  std::expected<DictationGrant, BackendError> grant() {
    return test::run_task(send_grant_request(*client, service.base_url(), token));
  }

  // Opens a session on the service and packs what later requests need. ASSERT_TRUE cannot be used
  // in a function that returns a value, so a failed grant is recorded by EXPECT_TRUE and the
  // session id is replaced, rather than read from a result that has none.
  AiSession session_with_grant() {
    const auto granted = grant();
    EXPECT_TRUE(granted);
    return AiSession{service.base_url(), token, granted ? granted->sessionId : ""};
  }

  // Polish and command requests carry the session id in their body, while the usage report carries
  // it in the path. Hence the copy.
  AiRequest ai_request(const AiSession& session) {
    AiRequest request;
    request.sessionId = session.session_id;
    return request;
  }
};

TEST_F(ServiceApiTest, GrantCarriesKeyBearerAndBody) {
  const auto granted = grant();
  ASSERT_TRUE(granted) << backend_error_message(granted.error());
  EXPECT_EQ(granted->sessionId, "dev-session-1");
  EXPECT_EQ(granted->maxSessionSeconds, 3600u);
  // No other request came before, so the grant is the first entry of the log.
  const Json logged = service.requests().at(0);
  EXPECT_EQ(logged["method"], "POST");
  // Two credentials travel with each request: the key of the build's settings, and the user's
  // token as a bearer.
  EXPECT_EQ(logged["apiKey"], std::string(backend_client_settings().api_key));
  EXPECT_EQ(logged["authorization"], "Bearer " + token);
  EXPECT_EQ(logged["contentType"], "application/json");
  EXPECT_EQ(logged["body"], "{}");
  EXPECT_EQ(logged["userAgent"], backend_client_settings().user_agent);
}

TEST_F(ServiceApiTest, UsageReportPolishAndCommand) {
  const AiSession session = session_with_grant();
  const auto finished = test::run_task(send_usage_report(*client, session, 12.345));
  ASSERT_TRUE(finished) << backend_error_message(finished.error());
  EXPECT_TRUE(finished->credit);
  // Index 1, because fetching the session already logged the grant at index 0. 12.345 s arrives as
  // 12.35, rounded by the report's writer.
  EXPECT_EQ(service.requests().at(1)["path"], "/desktop/dictation/sessions/dev-session-1/finish");
  EXPECT_EQ(service.requests().at(1)["body"], R"({"audioSeconds":12.35})");

  AiRequest polish = ai_request(session);
  polish.text = "  hello parlwise brisel ";
  polish.terms = {"Parlwise", "Brisel"};
  const auto cleaned =
      test::run_task(send_ai_request(*client, polish_request(session, polish, 6s)));
  EXPECT_EQ(cleaned.value(), "Hello Parlwise Brisel.");

  // The stand-in translation; English, the language the service hears, stays as it was.
  for (const auto& [name, code, answer] :
       {std::tuple{"Deutsch", "de", "[de] good morning"}, {"English", "en", "good morning"}}) {
    AiRequest translate = ai_request(session);
    translate.instruction = std::string("Translate the selected text into ") + name +
                            " (language code \"" + code + "\"). Return only the translation.";
    // The selection is the same in both rounds, so the differing answers come from the language
    // named in the instruction.
    translate.selection = "good morning";
    EXPECT_EQ(
        test::run_task(request_command(*client, 25s, session.base_url, token, translate)).value(),
        answer);
  }
  AiRequest command = ai_request(session);
  command.instruction = "make this upper case";
  command.selection = "quiet";
  EXPECT_EQ(test::run_task(request_command(*client, 25s, session.base_url, token, command)).value(),
            "QUIET");
}

// Each abnormal answer of the grant route, and the error it must end in.
TEST_F(ServiceApiTest, EveryAbnormalAnswerEndsInItsError) {
  // fault describes the answer the service is to give in place of its own. The rows cover three
  // stages: statuses that map to a fixed or supplied text, 200 answers that cannot be decoded, and
  // a connection that breaks before there is an answer. In the row with the cut error body, "Half"
  // is lost because incomplete JSON counts as no record, which leaves only the status to report.
  const struct {
    const char* name;
    Json fault;
    std::string message;  // the rendered error
  } cases[] = {
      {"401",
       {{"status", 401}, {"json", {{"code", "unauthorized"}}}},
       "Your Parlwise sign-in expired. Please sign in again."},
      {"402", {{"status", 402}, {"body", "<html>pay</html>"}}, state::t("error.noCredit")},
      {"403 insufficient_credit",
       {{"status", 403}, {"json", {{"code", "insufficient_credit"}}}},
       state::t("error.noCredit")},
      {"403 other code",
       {{"status", 403}, {"json", {{"code", "banned"}, {"message", "Banned."}}}},
       "Banned."},
      {"429 hourly",
       {{"status", 429},
        {"json",
         {{"code", "dictation_limit"}, {"limitedBy", "hourly"}, {"retryAfterSeconds", 90}}}},
       "You've dictated a lot this hour. You can dictate again in 2 min."},
      {"500 with message",
       {{"status", 500}, {"json", {{"message", Json::array({"Down", "again"})}}}},
       "Down, again"},
      {"503 without message", {{"status", 503}, {"body", ""}}, "Parlwise error (503)."},
      {"500 cut error body",
       {{"status", 500}, {"json", {{"message", "Half"}}}, {"cutBody", true}},
       "Parlwise error (500)."},
      {"200 not JSON", {{"status", 200}, {"body", "<html>ok</html>"}}, "Unexpected response: "},
      {"200 wrong types",
       {{"status", 200},
        {"json",
         {{"sessionId", 1},
          {"apiKey", "k"},
          {"websocketUrl", "w"},
          {"model", "m"},
          {"maxSessionSeconds", 1}}}},
       "Unexpected response: invalid type for `sessionId` in struct DictationGrant"},
      {"200 cut body", {{"cutBody", true}}, "Unexpected response: "},
      {"connection reset", {{"reset", true}}, "Can't reach Parlwise: "},
  };
  for (const auto& c : cases) {
    // Names the row in any failure below, since the assertions are the same for all of them.
    SCOPED_TRACE(c.name);
    service.fault("grant", c.fault);
    const auto granted = grant();
    ASSERT_FALSE(granted);
    // Only the beginning is compared: what follows "Unexpected response: " or "Can't reach" is the
    // wording of the parser or the socket layer.
    EXPECT_TRUE(backend_error_message(granted.error()).starts_with(c.message))
        << backend_error_message(granted.error());
    // Cleared after each row so that the next one meets its own fault alone.
    service.control({{"action", "clearFaults"}});
  }
  // 200 answers that could not be decoded keep their status.
  service.fault("grant", {{"status", 200}, {"body", "[]"}});
  // A status of 200 inside an error tells an unreadable success from a failure that the service
  // reported itself.
  EXPECT_EQ(std::get<Server>(grant().error()).status, 200);
}

TEST_F(ServiceApiTest, RefusedConnectionsAreNetworkErrorsWithoutTheUrl) {
  // An address on which nothing listens, so the connection is refused before any HTTP is spoken.
  const std::string url = "http://127.0.0.1:" + std::to_string(test::closed_port());
  const auto refused = test::run_task(send_grant_request(*client, url, token));
  ASSERT_FALSE(refused);
  const auto& network = std::get<Network>(refused.error());
  EXPECT_FALSE(network.description.empty());
  // The description ends up in the sentence shown to the user, where the request's address has no
  // place.
  EXPECT_EQ(network.description.find(url), std::string::npos);

  // The same result is expected from the service that answered until now, once it is told to
  // refuse connections for 2000 ms.
  service.control({{"action", "refuse"}, {"ms", 2000}});
  EXPECT_TRUE(std::holds_alternative<Network>(grant().error()));
}

TEST_F(ServiceApiTest, SlowAnswersTimeOutAtTheRequestsLimit) {
  const AiSession session = session_with_grant();
  AiRequest polish = ai_request(session);
  polish.text = "slow";
  // The fault applies to the polish route only, and the limit of 300 ms is far below the delay of
  // 5000 ms, so the limit has to end the request.
  service.fault("polish", {{"delayMs", 5000}});
  // A steady clock, because a change of the system time during the test would distort the measured
  // duration.
  const auto start = std::chrono::steady_clock::now();
  const auto answer =
      test::run_task(send_ai_request(*client, polish_request(session, polish, 300ms)));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer);
  EXPECT_TRUE(std::holds_alternative<Timeout>(answer.error()));
  EXPECT_EQ(backend_error_message(answer.error()),
            "Parlwise took too long to respond. Please try again.");
  EXPECT_LT(took, 4s);  // ended by the limit, not by the answer
}

TEST_F(ServiceApiTest, ALimitOfNothingTimesOutWithoutSending) {
  // Were 0 read as "no limit", these would wait for the minute-long answer.
  const AiSession session = session_with_grant();
  AiRequest polish = ai_request(session);
  polish.text = "never sent";
  service.fault("polish", {{"delayMs", 60000}});
  // Both zero and a negative limit count as time already used up, and must give the same Timeout
  // as a limit that ran out on the way.
  for (const auto limit : {0ms, -1ms}) {
    const auto answer =
        test::run_task(send_ai_request(*client, polish_request(session, polish, limit)));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(std::holds_alternative<Timeout>(answer.error()));
  }
  // Shows that neither request left the client: the log holds the grant that opened the session
  // and nothing else.
  EXPECT_EQ(routes(), std::vector<std::string>{"grant"});
}

TEST_F(ServiceApiTest, SessionIdStaysOnePathSegment) {
  // The id is made up to break out of its place: unescaped, the slashes would climb to another
  // route, and ? and # would start a query and a fragment. The dots may stay as they are, since
  // with %2F between them they no longer form a segment of their own.
  const AiSession session{service.base_url(), token, "../../me?x=1#f"};
  const auto answer = test::run_task(send_usage_report(*client, session, 1));
  ASSERT_FALSE(answer);  // no such session
  // Index 0 this time, because no grant was requested.
  const Json logged = service.requests().at(0);
  EXPECT_EQ(logged["route"], "finish");
  EXPECT_EQ(logged["path"], "/desktop/dictation/sessions/..%2F..%2Fme%3Fx%3D1%23f/finish");
}

// Pins down how strict the development service is. Since it refuses unknown, repeated, misplaced
// or missing members, the other tests would notice if the client's writers began to send them.
TEST_F(ServiceApiTest, ServiceRefusesWhatTheClientNeverSends) {
  const AiSession session = session_with_grant();
  const std::string id = session.session_id;
  // The three members that close a valid polish body. A row puts its own start before them, so
  // that the part under test is the only thing wrong.
  const std::string tail = R"("appCategory":"other","languages":[],"terms":[]})";
  const struct {
    const char* path;
    std::string body;
    std::string message;  // a piece of the refusal
  } cases[] = {
      {"/desktop/dictation/sessions", "{ }", "The grant body must be {}"},
      {"/desktop/dictation/sessions", R"({"extra":1})", "The grant body must be {}"},
      {"/desktop/dictation/polish", R"({"sessionId":")" + id + R"(","sessionId":"x",)" + tail,
       "sessionId"},
      {"/desktop/dictation/polish", R"({"sessionId":")" + id + R"(","extra":1,)" + tail,
       "unknown member \"extra\""},
      {"/desktop/dictation/polish", R"({"text":"a","sessionId":")" + id + R"(",)" + tail,
       "out of order"},
      {"/desktop/dictation/polish", R"({"sessionId":")" + id + R"(","level":"extreme",)" + tail,
       "level \"extreme\""},
      {"/desktop/dictation/polish", R"({"sessionId":")" + id + R"(","tone":"rude",)" + tail,
       "tone \"rude\""},
      {"/desktop/dictation/polish", R"({"sessionId":")" + id + R"(","text":null,)" + tail,
       "text must be a string"},
      {"/desktop/dictation/command",
       R"({"sessionId":")" + id + R"(","appCategory":"game","languages":[],"terms":[]})",
       "appCategory \"game\""},
      {"/desktop/dictation/command", R"({"sessionId":")" + id + R"(","appCategory":"other"})",
       "missing member \"languages\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Built by hand and sent through the client directly, because the request writers cannot
    // produce these bodies.
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = service.base_url() + c.path;
    request.bearer_token = token;
    request.json_body = c.body;
    const auto answer = test::run_task(client->send(std::move(request)));
    // At this level a 400 is an ordinary answer. Turning statuses into errors happens in the
    // functions above the client, which is why the grant request further down does fail.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    const auto refusal = support::parse_json(answer->body);
    ASSERT_TRUE(refusal) << answer->body;
    EXPECT_NE(refusal->value("message", "").find(c.message), std::string::npos) << answer->body;
  }
  // The User-Agent is the program's, exactly.
  auto settings = backend_client_settings();
  // One appended ".1" is enough to be refused, so the service compares the whole string and not
  // just a prefix.
  settings.user_agent += ".1";
  const auto other_agent = HttpClient::create(settings).value();
  const auto refused = test::run_task(send_grant_request(*other_agent, service.base_url(), token));
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<Server>(refused.error()).status, 400);
}

// Not based on the fixture, whose service is started without a certificate. The three attempts
// differ in one thing each: first the authority is unknown, then it is known, and at last the name
// does not match.
TEST(ServiceApiOverHttps, TrustsTheServiceOnlyThroughTheCertificateCheck) {
  // Skipped and not failed where the openssl program is missing.
  if (!test::has_program("openssl")) GTEST_SKIP() << "openssl is not installed";
  const auto& certificates = test::test_certificates();
  const test::DevService service(
      {"--cert", certificates.chain(), "--private-key", certificates.key()});
  const std::string token = service.issue_token();
  auto settings = backend_client_settings();
  // The system's authorities do not know the test's own.
  const auto system_trust = HttpClient::create(settings).value();
  const auto untrusted =
      test::run_task(send_grant_request(*system_trust, service.https_base_url(), token));
  ASSERT_FALSE(untrusted);
  // A failed handshake is a Network error, as no HTTP answer exists yet. Its description has to
  // mention the certificate, or the refusal could have had any other cause.
  EXPECT_NE(std::get<Network>(untrusted.error()).description.find("certificate"),
            std::string::npos);

  // Changed only after the first client was made, so that one still relies on the system's
  // authorities.
  settings.ca_file = certificates.ca();
  const auto test_trust = HttpClient::create(settings).value();
  const auto granted =
      test::run_task(send_grant_request(*test_trust, service.https_base_url(), token));
  ASSERT_TRUE(granted) << backend_error_message(granted.error());
  // Trusted, but the certificate is for 127.0.0.1 and not for this name.
  const std::string by_name = "https://localhost:" + service.https_base_url().substr(
                                                         std::string("https://127.0.0.1:").size());
  // Same service, port and authority as in the successful attempt, with localhost in place of
  // 127.0.0.1. Knowing the authority must not be enough; the host name has to match as well.
  EXPECT_TRUE(std::holds_alternative<Network>(
      test::run_task(send_grant_request(*test_trust, by_name, token)).error()));
}

TEST_F(ServiceApiTest, BodyThatStallsHalfWayTimesOut) {
  const AiSession session = session_with_grant();
  AiRequest command = ai_request(session);
  command.instruction = "x";
  // Headers and half the body arrive; the rest never does before the limit.
  service.fault(
      "command",
      {{"status", 200}, {"json", {{"text", "abcdef"}}}, {"cutBody", true}, {"delayMs", 0}});
  const auto cut =
      test::run_task(request_command(*client, 500ms, session.base_url, token, command));
  ASSERT_FALSE(cut);
  // Two endings are accepted. If the connection closes early, the half body is an undecodable 200
  // and gives Server; if it stays open, the 500 ms run out and give Timeout. What may not happen
  // is a success with part of the text.
  EXPECT_TRUE(std::holds_alternative<Server>(cut.error()) ||
              std::holds_alternative<Timeout>(cut.error()));
}

TEST_F(ServiceApiTest, DroppedRequestIsAbandonedAtOnce) {
  const AiSession session = session_with_grant();
  AiRequest polish = ai_request(session);
  polish.text = "slow";
  service.fault("polish", {{"delayMs", 10000}});
  using namespace runtime::asio::experimental::awaitable_operators;
  // Lets the request race a timer of 200 ms and returns whether the timer won.
  auto race = [&]() -> runtime::Task<bool> {
    runtime::asio::steady_timer deadline(co_await runtime::asio::this_coro::executor, 200ms);
    auto request = send_ai_request(*client, polish_request(session, polish, 15s));
    auto timer = deadline.async_wait(runtime::asio::use_awaitable);
    // The operator || cancels the loser and waits until it has really ended. A request that
    // ignored the cancellation would hold this line until the answer came after 10 s.
    auto winner = co_await (std::move(request) || std::move(timer));
    co_return winner.index() == 1;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(test::run_task(race()));
  // 5 s lies well above the 200 ms timer and well below both the 10 s delay and the 15 s limit, so
  // only a working cancellation gets under it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(ServiceApiTest, WrongServiceKeyIsRefused) {
  auto settings = backend_client_settings();
  settings.api_key = "wrong";
  const auto wrong = HttpClient::create(settings).value();
  const auto answer = test::run_task(send_grant_request(*wrong, service.base_url(), token));
  // The user's token is valid here, and the text is the service's own, passed on unchanged. Only
  // the key of the build was wrong.
  EXPECT_EQ(backend_error_message(answer.error()), "Missing or invalid service key");
}

// Covers the grant as the account asks for it. The errors are reduced to two: NeedsSignIn, which
// has to lead the user back to signing in, and Failed, with a text ready to show. The account
// starts signed out.
class DictationGrantTest : public test::ServiceFixture {};

TEST_F(DictationGrantTest, NotSignedInMakesNoRequest) {
  const auto granted = test::run_task(auth::request_dictation_grant(access));
  ASSERT_FALSE(granted);
  EXPECT_TRUE(std::holds_alternative<NeedsSignIn>(granted.error()));
  EXPECT_TRUE(routes().empty());
}

TEST_F(DictationGrantTest, GrantedSessionCarriesBaseUrlAndToken) {
  const std::string token = service.issue_token();
  sign_in(token);
  const auto granted = test::run_task(auth::request_dictation_grant(access));
  ASSERT_TRUE(granted);
  // The session keeps the base URL and token the grant was made with, so later requests do not
  // depend on the account still being signed in.
  EXPECT_EQ(granted->ai_session(), (AiSession{service.base_url(), token, "dev-session-1"}));
}

TEST_F(DictationGrantTest, ExpiredSignInSignsOutLocally) {
  // The service never issued this token and answers 401. It is placed both in memory and in the
  // credential store, so that the checks below can see it disappear from each.
  sign_in("revoked-or-unknown", state::UserSummary{});
  store.set_token("revoked-or-unknown");
  const auto granted = test::run_task(auth::request_dictation_grant(access));
  ASSERT_FALSE(granted);
  EXPECT_TRUE(std::holds_alternative<NeedsSignIn>(granted.error()));
  EXPECT_EQ(auth.copy(), state::AuthState{});
  EXPECT_FALSE(store.token());
  // The file is written with explicit nulls, not deleted.
  EXPECT_EQ(support::read_file(dir.path() / "secrets.json").value(),
            "{\n  \"accessToken\": null,\n  \"user\": null\n}");
  // All these changes together are announced once.
  EXPECT_EQ(events, 1);
}

TEST_F(DictationGrantTest, OtherErrorsFailWithTheirText) {
  sign_in(service.issue_token());
  service.fault(
      "grant",
      {{"status", 429},
       {"json", {{"code", "dictation_limit"}, {"limitedBy", "daily"}, {"upgrade", true}}}});
  const auto granted = test::run_task(auth::request_dictation_grant(access));
  ASSERT_FALSE(granted);
  // No retryAfterSeconds was sent, so the text has no sentence about the wait, but upgrade adds
  // its own.
  EXPECT_EQ(
      std::get<Failed>(granted.error()).text,
      "You've reached today's dictation limit. Upgrade to Unlimited for more dictation time.");
  // Only an expired sign-in may sign the user out. A limit leaves the account as it was and
  // announces nothing.
  EXPECT_TRUE(auth.copy().access_token);
  EXPECT_EQ(events, 0);
}

// Covers the report sent after a dictation, which updates the stored balance as a side effect. The
// task gives the caller no result, so the tests look at the account, the file, the event count and
// the log.
class UsageReportTest : public test::ServiceFixture {
 protected:
  std::string token = service.issue_token();
  // The id is written out because the service names its first session this way. The grant
  // requested in SetUp is what makes that session exist.
  AiSession session{service.base_url(), token, "dev-session-1"};

  void SetUp() override {
    // value() throws if the grant failed, which stops the test before it reports on a session that
    // was never opened.
    test::run_task(send_grant_request(*client, service.base_url(), token)).value();
    state::UserSummary user;
    user.userId = "u";
    user.credit = 50;
    user.reservedCredit = 2;
    sign_in(token, user);
  }
};

TEST_F(UsageReportTest, StoresTheReportedCredit) {
  // Sets credit but not reservedCredit, to show that the two are merged separately into the stored
  // user.
  service.fault("finish", {{"status", 200}, {"json", {{"chargedCredits", 1}, {"credit", 41.5}}}});
  test::run_task(auth::report_dictation_usage(shared_access, session, 7));
  EXPECT_EQ(auth.copy().user->credit, 41.5);
  EXPECT_EQ(auth.copy().user->reservedCredit, 2);  // not reported: kept
  EXPECT_EQ(events, 1);
  EXPECT_NE(support::read_file(dir.path() / "secrets.json").value().find("41.5"),
            std::string::npos);
}

// The charge of 1 is not subtracted from the 50 held locally: only a balance named by the service
// replaces the stored one. With nothing new to store, neither the file nor an event is produced.
TEST_F(UsageReportTest, AnswerWithoutCreditChangesNothing) {
  service.fault("finish", {{"status", 200}, {"json", {{"chargedCredits", 1}}}});
  test::run_task(auth::report_dictation_usage(shared_access, session, 7));
  EXPECT_EQ(auth.copy().user->credit, 50);
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "secrets.json"));
}

TEST_F(UsageReportTest, SignedOutMeanwhileStillSavesAndEmits) {
  // The report still goes through, because the session has its own copy of the token. Its credit
  // then finds no user to belong to and must not create one, as the null user in the file shows.
  auth.replace(state::AuthState{});
  test::run_task(auth::report_dictation_usage(shared_access, session, 7));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(support::read_file(dir.path() / "secrets.json").value(),
            "{\n  \"accessToken\": null,\n  \"user\": null\n}");
}

TEST_F(UsageReportTest, FailureIsOnlyLogged) {
  // The same status that signs the user out when a grant is requested must have no such effect
  // here.
  service.fault("finish", {{"status", 401}});
  ::testing::internal::CaptureStderr();
  // The capture has to begin before the task runs, as the log line is the only trace the failure
  // leaves.
  test::run_task(auth::report_dictation_usage(shared_access, session, 7));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[brisel] could not report dictation usage: Your Parlwise sign-in expired."),
            std::string::npos)
      << log;
  EXPECT_EQ(auth.copy().access_token, token);  // no sign-out here
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace brisel::backend
