/*
 * Checks the pipeline's decisions without a network: a fake AI service gives scripted answers and
 * records its calls, and a manual clock decides how much of the budget is spent. A test scripts
 * the answers, runs the job to its end on an io_context, then compares the output and the recorded
 * calls. The fixture shares one fake and one set of timings. Tests whose cases must not inherit
 * answers or calls from the case before build their own fake and dependencies.
 */
#include "text/pipeline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "fakes/fake_ai_service.hpp"
#include "runtime/executor.hpp"
#include "state/i18n.hpp"

namespace brisel::text {
namespace {

using namespace std::chrono_literals;
using test::server_error;
using testing::HasSubstr;
using text::AppCategory;
using text::AppContext;

class Pipeline : public testing::Test {
 protected:
  // Notices and errors are compared as English text, so the language must be set before a job
  // runs.
  Pipeline() { state::set_current_ui_language("en"); }

  PipelineResult run(PipelineJob job) {
    runtime::asio::io_context context;
    // The coroutine does not start until context.run(), which returns once no work is left. The
    // future is then ready, and get() rethrows anything the coroutine threw.
    auto future = runtime::asio::co_spawn(context, run_text_pipeline(deps_, std::move(job)),
                                          runtime::asio::use_future);
    context.run();
    return future.get();
  }

  static PipelineJob job(std::string final_text, DictationTask task = DictationTask::dictate) {
    PipelineJob job;
    job.transcript.final_text = std::move(final_text);
    job.settings.cleanup = state::CleanupLevel::off;
    job.task = task;
    return job;
  }
  // The session is what lets a job use the AI service; a job left without one gets a notice or an
  // error on the translation and command roads.
  static PipelineJob signed_in(PipelineJob job, state::CleanupLevel level) {
    job.settings.cleanup = level;
    job.ai_session = AiSession{"http://127.0.0.1:1", "token", "session-1"};
    return job;
  }

  test::FakeAiService ai_;
  runtime::asio::thread_pool pool_{1};
  std::optional<std::string> selection_ = "selected text";
  // deps_ reaches this function through a lambda that looks it up at each call, so a test can
  // assign another capture_ after the fixture is built.
  std::function<std::expected<std::optional<std::string>, std::string>()> capture_ = [this] {
    return std::expected<std::optional<std::string>, std::string>(selection_);
  };
  runtime::ManualClock clock_;
  // In order: clean-up budget 60 ms, deadline grace 40 ms, smallest budget for a retry 20 ms,
  // command limit 25000 ms. The deadline of a clean-up is thus 60 + 40 = 100 ms. deps_ comes last
  // because its initializers use the members above.
  PipelineDeps deps_{ai_, pool_, [this] { return capture_(); }, clock_,
                     PipelineTimings{60ms, 40ms, 20ms, 25000ms}};
};

TEST_F(Pipeline, WhiteSpaceTranscriptsGiveNothingOnEveryRoad) {
  for (const auto task :
       {DictationTask::dictate, DictationTask::translate, DictationTask::command}) {
    auto j = signed_in(job(" \n\t ", task), state::CleanupLevel::high);
    // The partial text is blank as well, but with U+3000, the ideographic space, which a check for
    // ASCII white space alone would take for content.
    j.transcript.partial_text = "\u3000";
    const auto out = run(j);
    ASSERT_TRUE(out);
    // Equal to a default output: even raw_text stays unset, though the transcript held characters.
    EXPECT_EQ(*out, PipelineOutput{});
  }
  EXPECT_TRUE(ai_.calls().empty());
}

TEST_F(Pipeline, SpokenParagraphIsInsertedAsLineBreaks) {
  for (const auto level : {state::CleanupLevel::off, state::CleanupLevel::high}) {
    auto out = run(signed_in(job("new paragraph"), level));
    ASSERT_TRUE(out);
    // No space follows, because the text already ends in white space.
    EXPECT_EQ(out->text, "\n\n");
    EXPECT_EQ(out->raw_text, "new paragraph");
    EXPECT_TRUE(has_insertable_text(*out));
  }
  EXPECT_TRUE(ai_.calls().empty()) << "line breaks alone are not sent for clean-up";
}

TEST_F(Pipeline, WholeSnippetDictationSkipsTheCleanUp) {
  auto j = signed_in(job("Best, regards!"), state::CleanupLevel::high);
  // Both triggers match the dictation once case, punctuation and repeated spaces are ignored; the
  // second one's text is used.
  j.settings.snippets = {{"1", "best regards", "lower"},
                         {"2", "Best  regards", "Kind regards,\nAnn"}};
  const auto out = run(j);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "Kind regards,\nAnn ");
  EXPECT_EQ(out->raw_text, "Best, regards!");
  EXPECT_TRUE(ai_.calls().empty());
}

// Snippets are expanded after the clean-up: the request still says "brb", and the expansion goes
// into the answer and into the unpolished text alike.
TEST_F(Pipeline, CleanUpAnswerIsUsedAndUndoable) {
  auto j = signed_in(job("hello brb"), state::CleanupLevel::medium);
  j.settings.snippets = {{"1", "brb", "be right back"}};
  j.app_context = AppContext{"Slack", AppCategory::chat};
  j.settings.languageHints = {"en", "de"};
  j.settings.dictionary = {"Parlwise"};
  ai_.script(std::string("Hello, brb."));
  const auto out = run(j);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "Hello, be right back. ");
  EXPECT_EQ(out->unpolished, "hello be right back ");
  EXPECT_TRUE(out->polished);
  EXPECT_EQ(out->raw_text, "hello brb");
  const auto calls = ai_.calls();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].endpoint, "polish");
  // The first call may use the whole clean-up budget.
  EXPECT_EQ(calls[0].limit, 60ms);
  AiRequest expected;
  expected.sessionId = "session-1";
  expected.text = "hello brb";
  expected.level = "medium";
  // No style is set in this job, so this is the default tone for the chat category.
  expected.tone = "casual";
  expected.appName = "Slack";
  expected.appCategory = "chat";
  expected.languages = {"en", "de"};
  expected.terms = {"Parlwise"};
  EXPECT_EQ(calls[0].request, expected);
}

TEST_F(Pipeline, CleanUpAnswersThatAreDiscardedOrEqual) {
  const std::string text(10, 'a');  // v has 10 characters: 220 are allowed
  struct Case {
    const char* label;
    std::string answer;
    std::string expected_text;
    bool polished;
  };
  // An answer that differs from the text only in its outer white space is inserted with that white
  // space but does not count as polished, so no undo is offered. It ends in a line break and
  // therefore gets no closing space.
  const Case cases[] = {
      {"empty", "", "aaaaaaaaaa ", false},
      {"white space", " \n ", "aaaaaaaaaa ", false},
      {"too long", std::string(221, 'b'), "aaaaaaaaaa ", false},
      {"longest allowed", std::string(220, 'b'), std::string(220, 'b') + " ", true},
      {"same but for its ends", "\n aaaaaaaaaa\n", "\n aaaaaaaaaa\n", false},
  };
  for (const auto& c : cases) {
    ai_.script(c.answer);
    testing::internal::CaptureStderr();
    const auto out = run(signed_in(job(text), state::CleanupLevel::light));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out) << c.label;
    EXPECT_EQ(out->text, c.expected_text) << c.label;
    EXPECT_EQ(out->polished, c.polished) << c.label;
    EXPECT_EQ(out->unpolished.has_value(), c.polished) << c.label;
    // The log must report a discarded answer exactly in the cases that fall back on the spoken
    // text; the accepted answers must not log it.
    EXPECT_EQ(log.find("AI clean-up result discarded") != std::string::npos,
              c.expected_text == "aaaaaaaaaa ")
        << c.label;
  }
}

TEST_F(Pipeline, CleanUpFailuresAreLoggedAndSkipped) {
  struct Case {
    const char* label;
    AiResult answer;
    std::chrono::milliseconds delay;
    const char* log;
  };
  // A timeout reported by the service is logged as "skipped"; the late answer runs into the
  // pipeline's own deadline and is logged differently.
  const Case cases[] = {
      {"service timeout", std::unexpected(backend::Timeout{}), 0ms,
       "[brisel] AI clean-up skipped: timed out"},
      {"late answer", std::string("late"), 2000ms, "[brisel] AI clean-up timed out"},
      {"network", std::unexpected(backend::Network{"refused"}), 0ms,
       "[brisel] AI clean-up skipped: failed: refused"},
  };
  for (const auto& c : cases) {
    ai_.script(c.answer, c.delay);
    testing::internal::CaptureStderr();
    // Measured on the real clock, since the manual clock does not move by itself.
    const auto started = std::chrono::steady_clock::now();
    const auto out = run(signed_in(job("say new line this"), state::CleanupLevel::light));
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out) << c.label;
    // A failed clean-up loses only the polish: the spoken "new line" has still become a line
    // break.
    EXPECT_EQ(out->text, "say\nthis ") << c.label;
    EXPECT_FALSE(out->polished) << c.label;
    EXPECT_THAT(log, HasSubstr(c.log)) << c.label;
    // The deadline falls at 100 ms and the late answer at 2000 ms, so 1500 ms leaves room for a
    // slow machine and still shows that the answer was not waited for.
    EXPECT_LT(took, 1500ms) << c.label << ": the late exchange is dropped at the deadline";
  }
}

// The answer and the deadline end together, on a runtime of several threads, call after call:
// each call gives the answer or the timeout. The two branches of the race take turns on a
// strand; without it a sanitizer build sees the winner cancel the other branch while another
// thread resumes it.
TEST_F(Pipeline, AnAnswerEndingWithItsDeadlineOnSeveralThreadsGivesOneResult) {
  runtime::Runtime runtime(4, 1);
  // With budget and grace at zero the deadline is due at once, which makes it compete with an
  // answer that comes without delay.
  PipelineDeps deps{ai_, pool_, capture_, clock_, PipelineTimings{0ms, 0ms, 0ms, 0ms}};
  const AiSession session{"http://127.0.0.1:1", "token", "session-1"};
  const AiRequest request;
  // Which branch wins depends on thread scheduling, so one round would prove little.
  for (int round = 0; round < 200; ++round) {
    ai_.script(std::string("Answer."));
    auto polished = runtime::asio::co_spawn(runtime.executor(),
                                            polish_with_deadline(deps, 0ms, session, request),
                                            runtime::asio::use_future);
    // Waits for the round to finish before the next answer is scripted, so two rounds never
    // overlap.
    const auto result = polished.get();
    EXPECT_TRUE(result ? *result == "Answer."
                       : std::holds_alternative<PolishTimedOut>(result.error()))
        << "round " << round;
  }
}

TEST_F(Pipeline, HighLevelRetriesOnceAtMediumForBadRequests) {
  struct Case {
    const char* label;
    state::CleanupLevel level;
    BackendError first;
    std::chrono::milliseconds spent;  // by the first call, on the manual clock
    bool retried;
  };
  // A retry needs level high, a 400 or 422, and at least 20 ms of the budget left. After 10 ms, 60
  // - 10 = 50 ms remain and the retry goes out; after 41 ms only 19 ms remain and it does not.
  const Case cases[] = {
      {"422", state::CleanupLevel::high, server_error(422), 10ms, true},
      {"400", state::CleanupLevel::high, server_error(400), 10ms, true},
      {"500", state::CleanupLevel::high, server_error(500), 10ms, false},
      {"429", state::CleanupLevel::high, server_error(429), 10ms, false},
      {"medium", state::CleanupLevel::medium, server_error(422), 10ms, false},
      {"budget spent", state::CleanupLevel::high, server_error(422), 41ms, false},
  };
  for (const auto& c : cases) {
    // A new fake for each case: where no retry happens the second answer stays unused, and a
    // shared fake would hand it to the next case.
    test::FakeAiService ai;
    ai.script(std::unexpected(c.first));
    ai.script(std::string("Retried."));
    // The call itself moves the manual clock, so the pipeline finds the time already spent when it
    // decides about a retry.
    ai.on_call = [this, spent = c.spent] { clock_.advance(spent); };
    PipelineDeps deps{ai, pool_, capture_, clock_, deps_.timings};
    runtime::asio::io_context context;
    auto future = runtime::asio::co_spawn(
        context, run_text_pipeline(deps, signed_in(job("retried"), c.level)),
        runtime::asio::use_future);
    context.run();
    const auto out = future.get();
    ASSERT_TRUE(out) << c.label;
    const auto calls = ai.calls();
    ASSERT_EQ(calls.size(), c.retried ? 2U : 1U) << c.label;
    if (c.retried) {
      EXPECT_EQ(calls[1].request.level, "medium") << c.label;
      // The retry gets what is left of the budget, not a new one: 50 ms in the retried cases.
      EXPECT_EQ(calls[1].limit, 60ms - c.spent) << c.label;
      EXPECT_EQ(out->text, "Retried. ") << c.label;
    } else {
      EXPECT_EQ(out->text, "retried ") << c.label;
    }
  }
}

// Turning the context off withholds the name of the application but not its category.
TEST_F(Pipeline, RequestLeavesTheAppNameOutWhenContextIsOff) {
  auto j = job("x");
  j.app_context = AppContext{"Mail", AppCategory::email};
  j.settings.appContext = false;
  const auto request = new_ai_request(j, AppCategory::email);
  EXPECT_EQ(request.appName, std::nullopt);
  EXPECT_EQ(request.appCategory, "email");
  // The job has no session, which gives an empty id here; text stays unset until the road that
  // needs it fills it in.
  EXPECT_EQ(request.sessionId, "");
  EXPECT_EQ(request.text, std::nullopt);
}

// Spaces and tabs around the text are dropped and one space is added, unless the text is empty,
// ends in a line break or the last argument is false. The unpolished text is kept only when the
// polished flag is set.
TEST_F(Pipeline, FinishPipelineOutput) {
  EXPECT_EQ(finish_pipeline_output(" \tHi\t ", "Hi", false, std::nullopt, true),
            (PipelineOutput{"Hi ", std::nullopt, std::nullopt, std::nullopt, false}));
  EXPECT_EQ(finish_pipeline_output("Hi\n", "hi", true, "n", true),
            (PipelineOutput{"Hi\n", "hi", "n", std::nullopt, true}));
  EXPECT_EQ(finish_pipeline_output("", "x", false, std::nullopt, true).text, "");
  EXPECT_EQ(finish_pipeline_output("Hi", std::nullopt, false, std::nullopt, false).text, "Hi");
}

// The stream has already translated, so final_text holds the translation and source_final the
// spoken words, which become raw_text. No AI call follows, although the job is signed in at level
// high.
TEST_F(Pipeline, TranslationFromTheStream) {
  auto j =
      signed_in(job("Hello new line world", DictationTask::translate), state::CleanupLevel::high);
  j.transcript.source_final = "Hallo neue Zeile Welt";
  j.stream_translated = true;
  const auto out = run(j);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "Hello\nworld ");
  EXPECT_EQ(out->raw_text, "Hallo neue Zeile Welt");
  EXPECT_TRUE(ai_.calls().empty());
}

// A blank answer falls back on the spoken text without a notice, while an error or a missing
// sign-in gives one.
TEST_F(Pipeline, TranslationByTheService) {
  struct Case {
    const char* label;
    bool signed_in;
    std::optional<AiResult> answer;
    const char* text;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {"answer", true, AiResult(std::string("Bonjour")), "Bonjour ", std::nullopt},
      {"empty answer", true, AiResult(std::string("  ")), "hello ", std::nullopt},
      {"error", true, AiResult(std::unexpected(backend::Network{"down"})), "hello ",
       "Couldn't translate (failed: down). Inserted what you said."},
      {"not signed in", false, std::nullopt, "hello ",
       "Translation needs a Parlwise sign-in. Inserted what you said."},
  };
  for (const auto& c : cases) {
    test::FakeAiService ai;
    // The case without a sign-in expects no request, so no answer is scripted for it.
    if (c.answer) {
      ai.script(*c.answer);
    }
    PipelineDeps deps{ai, pool_, capture_, clock_, deps_.timings};
    auto j = job("hello", DictationTask::translate);
    if (c.signed_in) {
      j = signed_in(std::move(j), state::CleanupLevel::off);
    }
    j.settings.translateTo = "fr";
    runtime::asio::io_context context;
    auto future =
        runtime::asio::co_spawn(context, run_text_pipeline(deps, j), runtime::asio::use_future);
    context.run();
    const auto out = future.get();
    ASSERT_TRUE(out) << c.label;
    EXPECT_EQ(out->text, c.text) << c.label;
    EXPECT_EQ(out->notice, c.notice) << c.label;
    EXPECT_FALSE(out->polished) << c.label;
    if (c.signed_in) {
      const auto calls = ai.calls();
      ASSERT_EQ(calls.size(), 1U) << c.label;
      EXPECT_EQ(calls[0].endpoint, "command");
      EXPECT_EQ(calls[0].limit, 25000ms);
      // The prompt carries both the display name and the code; the name is looked up here as well,
      // so the test does not depend on its wording.
      EXPECT_EQ(calls[0].request.instruction,
                "Translate the selected text into " + state::language_display_name("fr") +
                    " (language code \"fr\"). Return only the translation.");
      EXPECT_EQ(calls[0].request.selection, "hello");
      EXPECT_EQ(calls[0].request.text, std::nullopt);
    }
  }
}

// The instruction is sent as spoken, so "new line" stays as words, and the answer keeps its outer
// spaces.
TEST_F(Pipeline, CommandModeAppliesTheInstructionToTheSelection) {
  ai_.script(std::string("  Shorter text.  "));
  const auto out = run(
      signed_in(job("make it shorter new line", DictationTask::command), state::CleanupLevel::off));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "  Shorter text.  ");
  EXPECT_EQ(out->raw_text, "make it shorter new line");
  const auto calls = ai_.calls();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].request.instruction, "make it shorter new line");
  EXPECT_EQ(calls[0].request.selection, "selected text");
}

TEST_F(Pipeline, CommandModeWithoutSelectionSendsNone) {
  // Having nothing selected is no failure: the request goes out with the selection unset, not as
  // an empty string.
  selection_.reset();
  ai_.script(std::string("Written."));
  ASSERT_TRUE(
      run(signed_in(job("write a haiku", DictationTask::command), state::CleanupLevel::off)));
  ASSERT_EQ(ai_.calls().size(), 1U);
  EXPECT_EQ(ai_.calls()[0].request.selection, std::nullopt);
}

TEST_F(Pipeline, CommandModeFailures) {
  struct Case {
    const char* label;
    std::optional<BackendError> error;
    const char* message;
  };
  // The timeout and the 429 have wordings of their own; the other errors are put behind "Command
  // Mode failed: ".
  const Case cases[] = {
      {"timeout", backend::Timeout{}, "Command Mode took too long. Please try again."},
      {"429", server_error(429),
       "Command Mode is limited to a few requests per dictation. Try again."},
      {"limited", backend::Limited{}, "Command Mode failed: limit reached"},
      {"500", server_error(500), "Command Mode failed: server said 500"},
  };
  for (const auto& c : cases) {
    ai_.script(std::unexpected(*c.error));
    const auto out = run(signed_in(job("fix", DictationTask::command), state::CleanupLevel::off));
    ASSERT_FALSE(out) << c.label;
    EXPECT_EQ(out.error(), c.message) << c.label;
  }
  EXPECT_EQ(run(job("fix", DictationTask::command)).error(),
            "Command Mode needs a Parlwise sign-in.");

  capture_ = [] {
    return std::expected<std::optional<std::string>, std::string>(std::unexpected("no clipboard"));
  };
  EXPECT_EQ(run(signed_in(job("fix", DictationTask::command), state::CleanupLevel::off)).error(),
            "no clipboard");
  // An exception from the capture must come back as the job's error, with its what() as the
  // message, and not escape through the future.
  capture_ = []() -> std::expected<std::optional<std::string>, std::string> {
    throw std::runtime_error("worker died");
  };
  EXPECT_EQ(run(signed_in(job("fix", DictationTask::command), state::CleanupLevel::off)).error(),
            "worker died");
  // The four calls are those of the table above. The job without a session and the two failed
  // captures added none.
  EXPECT_EQ(ai_.calls().size(), 4U) << "no request after a failed capture";
}

TEST_F(Pipeline, LongAndUnusualTranscripts) {
  std::string long_text;
  // size() counts bytes, so the loop stops at 100,000 bytes, which is fewer characters because of
  // the Hebrew letters and the combining accent.
  while (long_text.size() < 100'000) {
    long_text += "שלום e\u0301 (.*)[?] $1 \\b ";
  }
  auto j = job(long_text);
  // Triggers are plain text, not patterns: "(.*)" replaces just those four characters, the empty
  // trigger must match nowhere, and 5000 open brackets must do no harm. "$1" and "\b" in the
  // transcript come through unchanged.
  j.settings.snippets = {{"1", "(.*)", "X"}, {"2", "", "Y"}, {"3", std::string(5000, '('), "Z"}};
  const auto out = run(j);
  ASSERT_TRUE(out);
  EXPECT_THAT(out->text, HasSubstr("שלום e\u0301 X[?] $1 \\b"));
}

}  // namespace
}  // namespace brisel::text
