/*
 * Runs the text pipeline through the real HTTP client against a development service process. The
 * fixture first obtains a session grant, and the jobs it builds carry that session. A test may
 * then plant a fault on a route, run the job, and compare the output, what was written to stderr
 * and the requests the service recorded. Faults and recorded requests stay with the service, so
 * tests that loop over cases clear both before each case.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "backend/ai_service.hpp"
#include "backend/client.hpp"
#include "backend/dictation.hpp"
#include "runtime/clock.hpp"
#include "state/i18n.hpp"
#include "support/json.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/run_task.hpp"
#include "text/pipeline.hpp"

namespace brisel::text {
namespace {

using namespace std::chrono_literals;
using support::Json;
using testing::HasSubstr;

// The three roads of the pipeline through the service client against the development service.
class PipelineService : public testing::Test {
 protected:
  PipelineService() { state::set_current_ui_language("en"); }

  // Declaration order matters from here on: the initializer of session calls granted_session(),
  // which uses service and client, so both must be built before it.
  test::DevService service;
  std::unique_ptr<backend::HttpClient> client =
      backend::HttpClient::create(backend::backend_client_settings()).value();
  backend::BackendAiService ai{*client};
  runtime::asio::thread_pool pool{1};
  AiSession session = granted_session();
  std::optional<std::string> selection = "quiet please";
  // A retry needs 4 s of the 5 s budget left: a local answer leaves that, a 1.2 s delay not.
  PipelineTimings timings{.clean_up_budget = 5000ms,
                          .deadline_grace = 500ms,
                          .min_retry_budget = 4000ms,
                          .command_limit = 5000ms};

  // log holds what was written to stderr during the run; a failed clean-up shows there and not in
  // result.
  struct Run {
    PipelineResult result;
    std::string log;
  };

  // Reads selection and timings when called, so a test changes those members first and then runs
  // the job.
  Run run(PipelineJob job) {
    PipelineDeps deps{
        ai, pool,
        [this] { return std::expected<std::optional<std::string>, std::string>(selection); },
        runtime::system_clock(), timings};
    // Capturing must end before the next run starts, because gtest allows one stderr capture at a
    // time. The return statement below ends it.
    testing::internal::CaptureStderr();
    auto result = test::run_task(run_text_pipeline(deps, std::move(job)));
    return {std::move(result), testing::internal::GetCapturedStderr()};
  }

  // Clean-up is off unless a level is given, so translation and command jobs reach the service
  // through the command route alone.
  PipelineJob job(std::string text, DictationTask task,
                  state::CleanupLevel level = state::CleanupLevel::off) const {
    PipelineJob job;
    job.transcript.final_text = std::move(text);
    job.settings.cleanup = level;
    job.ai_session = session;
    job.task = task;
    return job;
  }

  // The bodies of the requests the service received on the route, oldest first.
  std::vector<Json> bodies(std::string_view route) const {
    std::vector<Json> found;
    for (const auto& request : service.requests()) {
      if (request["route"].get<std::string>() == route) {
        found.push_back(Json::parse(request["body"].get<std::string>()));
      }
    }
    return found;
  }

  // Without this, a fault from an earlier case would still answer, and bodies() would count the
  // earlier requests too.
  void reset_service() const {
    service.control({{"action", "clearFaults"}});
    service.control({{"action", "clearRequests"}});
  }

 private:
  AiSession granted_session() const {
    const std::string token = service.issue_token();
    // Exchanges the token for a session. The check is an EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value; grant.error() is read only when the check
    // fails.
    const auto grant =
        test::run_task(backend::send_grant_request(*client, service.base_url(), token));
    EXPECT_TRUE(grant) << backend::backend_error_message(grant.error());
    // After a failed grant the session id is empty, so the fixture still finishes building and the
    // failure above is reported.
    return AiSession{service.base_url(), token, grant ? grant->sessionId : ""};
  }
};

// Follows one dictation through its stages: the spoken "new line" becomes a line break before the
// request, the service corrects the text, and a space is added at the end for insertion.
TEST_F(PipelineService, DictationIsCleanedUpByTheService) {
  auto j = job("hello parlwise new line see you tomorrow", DictationTask::dictate,
               state::CleanupLevel::medium);
  j.settings.dictionary = {"Parlwise"};
  j.settings.languageHints = {"en"};
  j.settings.styles.email = state::Tone::formal;
  j.app_context = text::AppContext{"Mail", text::AppCategory::email};
  const auto [out, log] = run(j);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->text, "Hello Parlwise\nsee you tomorrow. ");
  EXPECT_TRUE(out->polished);
  // The text to go back to already has the line break and the closing space; raw_text below keeps
  // "new line" as the words that were spoken.
  EXPECT_EQ(out->unpolished, "hello parlwise\nsee you tomorrow ");
  EXPECT_EQ(out->raw_text, "hello parlwise new line see you tomorrow");
  EXPECT_EQ(out->notice, std::nullopt);

  const auto sent = bodies("polish");
  ASSERT_EQ(sent.size(), 1U);
  // The whole body is compared, so an extra or missing field fails the test. The text goes out
  // without the closing space, and the tone is the one set for the email category.
  EXPECT_EQ(sent[0], Json::parse(R"({"sessionId":")" + session.session_id +
                                 R"(","text":"hello parlwise\nsee you tomorrow","level":"medium",)"
                                 R"("tone":"formal","appName":"Mail","appCategory":"email",)"
                                 R"("languages":["en"],"terms":["Parlwise"]})"));
  EXPECT_EQ(service.requests().back()["authorization"], "Bearer " + session.access_token);
}

// Every failed clean-up is logged and the spoken text inserted as it is.
TEST_F(PipelineService, CleanUpFailuresInsertTheSpokenText) {
  // The length matters to the "answer too long" case: ten characters allow an answer of 2 * 10 +
  // 200 = 220, and that case sends 221.
  const std::string spoken = "ten chars.";
  // level and level_name must name the same level, since the request body is compared with the
  // name.
  const struct {
    const char* name;
    state::CleanupLevel level;
    const char* level_name;
    Json fault;
    std::string log;
  } cases[] = {
      {"500 is not retried",
       state::CleanupLevel::high,
       "high",
       {{"status", 500}, {"json", {{"message", "Down"}}}},
       "[brisel] AI clean-up skipped: Down"},
      {"429 is not retried",
       state::CleanupLevel::high,
       "high",
       {{"status", 429}, {"json", {{"code", "busy"}, {"message", "Busy"}}}},
       "[brisel] AI clean-up skipped: Busy"},
      {"422 below level high is not retried",
       state::CleanupLevel::medium,
       "medium",
       {{"status", 422}, {"json", {{"message", "Bad level"}}}},
       "[brisel] AI clean-up skipped: Bad level"},
      {"422 too late for a retry",
       state::CleanupLevel::high,
       "high",
       {{"status", 422}, {"json", {{"message", "Bad level"}}}, {"delayMs", 1200}},
       "[brisel] AI clean-up skipped: Bad level"},
      {"answer too long",
       state::CleanupLevel::high,
       "high",
       {{"status", 200}, {"json", {{"text", std::string(2 * 10 + 201, 'x')}}}},
       "[brisel] AI clean-up result discarded"},
      {"connection dropped",
       state::CleanupLevel::high,
       "high",
       {{"reset", true}},
       "[brisel] AI clean-up skipped: Can't reach Parlwise: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_service();
    service.fault("polish", c.fault);
    const auto [out, log] = run(job(spoken, DictationTask::dictate, c.level));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->text, "ten chars. ");
    EXPECT_FALSE(out->polished);
    // With no polished text in use there is nothing to undo, so no earlier version is given.
    EXPECT_EQ(out->unpolished, std::nullopt);
    EXPECT_THAT(log, HasSubstr(c.log));
    const auto sent = bodies("polish");
    for (const auto& body : sent) {
      EXPECT_EQ(body["level"], c.level_name) << "no retry at another level";
    }
    // curl itself sends a request again when a reused connection drops it unanswered.
    if (!c.fault.contains("reset")) {
      EXPECT_EQ(sent.size(), 1U);
    }
  }
}

TEST_F(PipelineService, RefusedHighLevelIsRetriedOnceAtMedium) {
  // The fault answers one request and is then used up, so the retry gets the service's ordinary
  // answer.
  service.fault("polish", {{"status", 422}, {"json", {{"message", "No high"}}}, {"times", 1}});
  const auto [out, log] =
      run(job("retried text", DictationTask::dictate, state::CleanupLevel::high));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->text, "Retried text. ");
  EXPECT_TRUE(out->polished);
  const auto sent = bodies("polish");
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0]["level"], "high");
  EXPECT_EQ(sent[1]["level"], "medium");
  // The retry sends the same text again; the level is what changes.
  EXPECT_EQ(sent[1]["text"], "retried text");
}

TEST_F(PipelineService, SlowCleanUpEndsAtTheRequestsOwnLimit) {
  // The request may take 300 ms, while the pipeline's deadline is 300 + 500 = 800 ms. The request
  // therefore gives up first, long before the answer due after 5000 ms.
  timings.clean_up_budget = 300ms;
  service.fault("polish", {{"delayMs", 5000}});
  const auto [out, log] =
      run(job("slow answer", DictationTask::dictate, state::CleanupLevel::light));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->text, "slow answer ");
  EXPECT_FALSE(out->polished);
  EXPECT_THAT(log, HasSubstr("[brisel] AI clean-up skipped: Parlwise took too long to respond."));
  // Tells the two limits apart: this message belongs to the pipeline's deadline, which must not
  // have fired.
  EXPECT_THAT(log, testing::Not(HasSubstr("AI clean-up timed out")));
}

// A deadline long before the request's own limit (and the service's answer): the pipeline's
// deadline ends the call. The run finishes only once the dropped exchange is abandoned; were the
// transfer left running, it would wait out the ten-minute answer and the test time out.
TEST_F(PipelineService, DeadlineDropsTheUnfinishedExchange) {
  timings.clean_up_budget = 600s;
  // The deadline is budget plus grace, here 600 s - (600 s - 200 ms) = 200 ms, while the request
  // keeps its limit of 600 s.
  timings.deadline_grace = -(600s - 200ms);
  service.fault("polish", {{"delayMs", 600'000}});
  const auto [out, log] = run(job("dropped", DictationTask::dictate, state::CleanupLevel::light));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->text, "dropped ");
  EXPECT_FALSE(out->polished);
  EXPECT_THAT(log, HasSubstr("[brisel] AI clean-up timed out"));
}

// Translation uses the command route, with the spoken text as the selection. When it fails, the
// spoken text is still inserted and a notice says why.
TEST_F(PipelineService, TranslationByTheService) {
  auto j = job("good morning", DictationTask::translate);
  j.settings.translateTo = "de";
  const auto [out, log] = run(j);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->text, "[de] good morning ");
  EXPECT_EQ(out->raw_text, "good morning");
  EXPECT_EQ(out->notice, std::nullopt);
  const auto sent = bodies("command");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["selection"], "good morning");
  EXPECT_FALSE(sent[0].contains("text"));

  service.fault("command", {{"status", 500}, {"json", {{"message", "Down"}}}});
  // run() takes its job by value, so j is unchanged and can be run a second time.
  const auto [failed, failed_log] = run(j);
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(failed->text, "good morning ");
  EXPECT_EQ(failed->notice, "Couldn't translate (Down). Inserted what you said.");
}

TEST_F(PipelineService, CommandModeAppliesTheInstructionToTheSelection) {
  const auto [out, log] = run(job("make this upper case", DictationTask::command));
  ASSERT_TRUE(out) << out.error();
  // A command's answer replaces the selection as it came, without the closing space a dictation
  // gets.
  EXPECT_EQ(out->text, "QUIET PLEASE");
  EXPECT_EQ(out->raw_text, "make this upper case");
  const auto sent = bodies("command");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["instruction"], "make this upper case");
  EXPECT_EQ(sent[0]["selection"], "quiet please");
}

// A failed command gives an error and no text, unlike dictation and translation, which fall back
// on the spoken words.
TEST_F(PipelineService, CommandModeFailures) {
  // Short enough for the "slow" case to end at 300 ms instead of waiting for an answer due after
  // 5000 ms.
  timings.command_limit = 300ms;
  const struct {
    const char* name;
    Json fault;
    std::string message;
  } cases[] = {
      {"429",
       {{"status", 429}, {"json", {{"code", "too_many_requests"}}}},
       "Command Mode is limited to a few requests per dictation. Try again."},
      {"daily limit",
       {{"status", 429}, {"json", {{"code", "dictation_limit"}, {"limitedBy", "daily"}}}},
       "Command Mode failed: You've reached today's dictation limit."},
      {"503", {{"status", 503}, {"body", ""}}, "Command Mode failed: Parlwise error (503)."},
      {"slow", {{"delayMs", 5000}}, "Command Mode took too long. Please try again."},
  };
  // The two 429 cases differ by their code: a plain one gets the wording for too many commands, a
  // dictation limit names the daily limit. The 503 has an empty body, so its message is made from
  // the status.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_service();
    service.fault("command", c.fault);
    const auto [out, log] = run(job("make this upper case", DictationTask::command));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.message);
    // One request per case shows that a failed command is not sent again.
    EXPECT_EQ(bodies("command").size(), 1U);
  }
}

}  // namespace
}  // namespace brisel::text
