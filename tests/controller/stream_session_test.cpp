/*
 * Runs the stream session task on faked dependencies and checks the outcome it sends to the
 * controller's channel, the usage it reports and the settings it opens the stream with. Most tests
 * go through run_session, which runs one session to its end and gathers what the fakes saw. One
 * test instead races the end of the stream against a cancel on several threads. The last test
 * checks in the same way that a pipeline job sends its result, good or bad, with the generation it
 * was given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/stream_session.hpp"
#include "runtime/channel.hpp"
#include "runtime/executor.hpp"
#include "support_code/run_task.hpp"

namespace brisel::test {
namespace {

using controller::ControllerMessage;

// What the fakes recorded during one session, together with the outcome taken from the channel.
struct SessionRun {
  std::vector<std::pair<std::string, double>> usage;  // session id, seconds
  std::vector<std::string> transcripts;
  // Filled only when the session opens the stream, so an empty value shows that it never got that
  // far.
  std::optional<soniox::StreamConfig> config;
  controller::StreamOutcomeValue outcome =
      std::unexpected(backend::SessionError(backend::Cancelled{}));
  std::uint64_t generation = 0;
};

// The values are made up but distinct, so the tests can tell where each one ends up: the key goes
// into the stream's config, while the base URL, the token and the session id come back in the
// outcome.
backend::GrantedSession grant() {
  backend::GrantedSession granted;
  granted.grant.sessionId = "s-1";
  granted.grant.apiKey = "speech-key";
  granted.grant.websocketUrl = "ws://127.0.0.1:1/speech";
  granted.grant.model = "model";
  granted.base_url = "http://127.0.0.1:2";
  granted.access_token = "token";
  return granted;
}

// Runs one stream session on fakes. `stream` answers the speech stream; `before` runs on the
// inputs just before the session starts.
SessionRun run_session(
    std::expected<backend::GrantedSession, backend::SessionError> granted,
    std::function<runtime::Task<soniox::StreamOutcome>(soniox::TranscriptPublisher)> stream,
    state::DictationTask task, bool cancel_during_grant = false) {
  SessionRun run;
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  // The sending end stays in scope until the function returns, so the audio channel does not close
  // during the session. No chunk is ever sent.
  auto [audio_sender, audio_receiver] = runtime::make_channel<audio::AudioChunk>();
  controller::CancelSignal cancel;
  auto cells = std::make_shared<audio::CaptureCells>();
  // The reported seconds come from this count and not from the audio channel: 48,000 samples /
  // 16,000 per second = 3.0.
  cells->samples.store(48'000);
  controller::StreamSessionDeps deps{
      .request_grant = [granted, &cancel, cancel_during_grant]()
          -> runtime::Task<std::expected<backend::GrantedSession, backend::SessionError>> {
        // The cancel arrives while the grant is being fetched, yet the grant still succeeds, so
        // the session holds a granted session that it must not use.
        if (cancel_during_grant) cancel.cancel();
        co_return granted;
      },
      .run_stream =
          [&run, stream](soniox::StreamConfig config, soniox::AudioReceiver,
                         soniox::TranscriptPublisher publisher) {
            run.config = std::move(config);
            return stream(std::move(publisher));
          },
      .report_usage = [&run](
                          backend::AiSession session,
                          double seconds) { run.usage.emplace_back(session.session_id, seconds); },
      .read_settings = [] { return state::Settings{}; },
      .emit_transcript = [&run](std::string payload) { run.transcripts.push_back(payload); }};
  // The generation is an arbitrary value that has to come back unchanged in the outcome. The
  // sender is copied, so this function still holds one of its own while it reads the channel.
  controller::StreamSessionInputs inputs{.app_context = std::nullopt,
                                         .audio = std::move(audio_receiver),
                                         .cells = cells,
                                         .task = controller::TaskCell(task),
                                         .generation = 7,
                                         .sample_rate = 16'000,
                                         .cancel = *cancel.subscribe(),
                                         .sender = sender};
  // The fakes refer to locals of this function and the outcome is read below without waiting, so
  // the session has to be over when this call returns.
  run_task(controller::stream_session_task(std::move(deps), std::move(inputs)));
  auto message = receiver.try_receive();
  EXPECT_TRUE(message.has_value());
  if (message) {
    // Throws when the message is of another kind, which fails the test.
    auto& outcome = std::get<controller::StreamOutcome>(*message);
    run.outcome = outcome.outcome;
    run.generation = outcome.generation;
  }
  EXPECT_FALSE(receiver.try_receive().has_value());  // exactly one outcome
  (void)audio_sender;
  return run;
}

// Publishes one snapshot and returns the same one as its result. The true marks the end as
// confirmed, which the outcome passes on as end_confirmed.
runtime::Task<soniox::StreamOutcome> says_hello(soniox::TranscriptPublisher publisher) {
  soniox::TranscriptSnapshot snapshot;
  snapshot.final_text = "Hello";
  snapshot.partial_text = " wor";
  publisher(snapshot);
  co_return soniox::StreamResult{snapshot, true};
}

TEST(StreamSession, AStreamReportsItsTranscriptAndItsUsage) {
  const SessionRun run = run_session(grant(), says_hello, state::DictationTask::dictate);
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(run.outcome->transcript.final_text, "Hello");
  EXPECT_TRUE(run.outcome->end_confirmed);
  EXPECT_FALSE(run.outcome->stream_translated);
  // The session's identity travels with the outcome, put together from the grant and from the
  // address and token that came with it.
  EXPECT_EQ(run.outcome->ai_session, (backend::AiSession{"http://127.0.0.1:2", "token", "s-1"}));
  EXPECT_EQ(run.generation, 7U);
  // 48,000 samples at 16 kHz.
  EXPECT_EQ(run.usage, (std::vector<std::pair<std::string, double>>{{"s-1", 3.0}}));
  EXPECT_EQ(run.transcripts,
            std::vector<std::string>{R"({"finalText":"Hello","partialText":" wor"})"});
  ASSERT_TRUE(run.config.has_value());
  EXPECT_EQ(run.config->api_key, "speech-key");
  EXPECT_EQ(run.config->sample_rate, 16'000U);
}

TEST(StreamSession, ATranslationIsFixedWhenTheStreamOpens) {
  const SessionRun run = run_session(grant(), says_hello, state::DictationTask::translate);
  ASSERT_TRUE(run.outcome.has_value());
  // The task was already translate when the stream opened, so the config has a target language and
  // the outcome says that the text is translated.
  EXPECT_TRUE(run.outcome->stream_translated);
  EXPECT_TRUE(run.config->translation_target.has_value());
}

TEST(StreamSession, AGrantFailureIsTheOutcomeAndNothingIsReported) {
  // One refusal without a text and one with a text, to show that either kind is passed on.
  const backend::SessionError refusals[] = {backend::NeedsSignIn{},
                                            backend::Failed{"You have reached your limit."}};
  for (const auto& refusal : refusals) {
    const SessionRun run =
        run_session(std::unexpected(refusal), says_hello, state::DictationTask::dictate);
    ASSERT_FALSE(run.outcome.has_value());
    // Compares only which kind of error it is, not the text inside.
    EXPECT_EQ(run.outcome.error().index(), refusal.index());
    // Without a grant there is no session to report usage for.
    EXPECT_TRUE(run.usage.empty());
    EXPECT_FALSE(run.config.has_value());
  }
}

TEST(StreamSession, ACancelDuringTheGrantReportsNoSecondsAndIsCancelled) {
  const SessionRun run = run_session(grant(), says_hello, state::DictationTask::dictate, true);
  ASSERT_FALSE(run.outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<backend::Cancelled>(run.outcome.error()));
  // The granted session is still reported, but with 0.0 seconds, although the sample count alone
  // would give 3.0: no stream was opened, so no speech was sent.
  EXPECT_EQ(run.usage, (std::vector<std::pair<std::string, double>>{{"s-1", 0.0}}));
  EXPECT_FALSE(run.config.has_value());
}

TEST(StreamSession, ASpeechErrorBecomesItsLocalizedText) {
  const auto broken = [](soniox::TranscriptPublisher) -> runtime::Task<soniox::StreamOutcome> {
    co_return std::unexpected(soniox::SpeechError(soniox::ProtocolError{"bad frame"}));
  };
  const SessionRun run = run_session(grant(), broken, state::DictationTask::dictate);
  ASSERT_FALSE(run.outcome.has_value());
  // The controller knows only session errors, so the speech error has to arrive as the same text
  // that speech_error_message gives for it.
  EXPECT_EQ(backend::dictation_error_message(run.outcome.error()),
            soniox::speech_error_message(soniox::ProtocolError{"bad frame"}));
  // A stream that fails after it was opened still has its usage reported, once.
  EXPECT_EQ(run.usage.size(), 1U);
}

// A stream that says it has begun, then ends when told to.
runtime::Task<soniox::StreamOutcome> ends_when_told(std::shared_ptr<runtime::Sender<bool>> begun,
                                                    std::shared_ptr<runtime::Receiver<bool>> end) {
  (void)begun->send(true);
  (void)co_await end->receive();
  co_return soniox::StreamResult{soniox::TranscriptSnapshot{}, true};
}

// The stream ends just as the dictation is cancelled, on a runtime of several threads, round
// after round: each round gives one outcome (the stream's or the cancel's) and reports its
// usage once. The two branches of the race take turns on a strand; without it a sanitizer build
// sees the winner cancel the other branch while another thread resumes it.
TEST(StreamSession, AStreamEndingAsItIsCancelledOnSeveralThreadsEndsOnce) {
  using namespace std::chrono_literals;
  runtime::Runtime runtime(4, 1);
  // Each round has its own channels, cancel signal and counter, so a late step of one round cannot
  // be counted in the next.
  for (int round = 0; round < 200; ++round) {
    auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
    auto [audio_sender, audio_receiver] = runtime::make_channel<audio::AudioChunk>();
    auto [begun_sender, begun_receiver] = runtime::make_channel<bool>();
    auto [end_sender, end_receiver] = runtime::make_channel<bool>();
    // Atomic and shared, because the report runs on a thread of the runtime while the test reads
    // the count from its own.
    auto usage = std::make_shared<std::atomic<int>>(0);
    controller::CancelSignal cancel;
    controller::StreamSessionDeps deps{
        .request_grant =
            []() -> runtime::Task<std::expected<backend::GrantedSession, backend::SessionError>> {
          co_return grant();
        },
        .run_stream = [begun = std::make_shared<runtime::Sender<bool>>(std::move(begun_sender)),
                       end = std::make_shared<runtime::Receiver<bool>>(std::move(end_receiver))](
                          soniox::StreamConfig, soniox::AudioReceiver,
                          soniox::TranscriptPublisher) { return ends_when_told(begun, end); },
        .report_usage = [usage](backend::AiSession, double) { ++*usage; },
        .read_settings = [] { return state::Settings{}; },
        .emit_transcript = [](std::string) {}};
    runtime.spawn(controller::stream_session_task(
        std::move(deps),
        controller::StreamSessionInputs{.app_context = std::nullopt,
                                        .audio = std::move(audio_receiver),
                                        .cells = std::make_shared<audio::CaptureCells>(),
                                        .task = controller::TaskCell(state::DictationTask::dictate),
                                        .generation = 1,
                                        .sample_rate = 16'000,
                                        .cancel = *cancel.subscribe(),
                                        .sender = sender}));
    // Waits until the stream is running. A cancel sent earlier could hit the grant instead, and
    // the round would not test the race.
    ASSERT_TRUE(begun_receiver.receive_for(60s)) << "round " << round;
    (void)end_sender.send(true);
    // Follows the end signal with no wait between them, so either side can win. The checks below
    // therefore do not ask which outcome arrived.
    cancel.cancel();
    const auto message = receiver.receive_for(60s);
    ASSERT_TRUE(message.has_value()) << "round " << round;
    EXPECT_TRUE(std::holds_alternative<controller::StreamOutcome>(*message));
    // Read as soon as the outcome is there, so the session has to report its usage before it sends
    // the outcome.
    EXPECT_EQ(usage->load(), 1) << "round " << round;
  }
}

TEST(PipelineJob, SendsOneOutcomeWithItsGeneration) {
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  // Makes a pipeline that ignores its job and gives a fixed result. The result is stored in the
  // inner lambda and not in the coroutine's frame, so that lambda has to live until the task is
  // done.
  const auto answer = [](text::PipelineResult result) {
    return [result](text::PipelineJob) -> runtime::Task<text::PipelineResult> { co_return result; };
  };
  text::PipelineOutput output;
  output.text = "Done.";
  // Both jobs finish before the channel is read, so the outcomes wait in the order of the calls,
  // with generations 3 and 4.
  run_task(controller::pipeline_job_task(answer(output), text::PipelineJob{}, sender, 3));
  run_task(controller::pipeline_job_task(answer(std::unexpected(std::string("No selection."))),
                                         text::PipelineJob{}, sender, 4));
  auto first = std::get<controller::PipelineOutcome>(*receiver.try_receive());
  EXPECT_EQ(first.generation, 3U);
  EXPECT_EQ(first.result->text, "Done.");
  // A pipeline that fails also sends an outcome, with the error inside, so the controller is not
  // left waiting in Processing.
  auto second = std::get<controller::PipelineOutcome>(*receiver.try_receive());
  EXPECT_EQ(second.generation, 4U);
  EXPECT_EQ(backend::dictation_error_message(second.result.error()), "No selection.");
}

}  // namespace
}  // namespace brisel::test
