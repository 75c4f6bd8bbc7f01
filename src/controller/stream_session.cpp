/*
 * Turns a recording's audio into a transcript, and a text job into a pipeline result, in two
 * separate coroutines that each end by sending a message to the controller. The stream task asks
 * for a grant, builds the configuration, races the speech stream against the cancel signal and
 * reports the usage before it sends its outcome. A cancel is noticed at two points: right after
 * the grant and during the race. Both messages carry the generation they were started with, which
 * ties a late result to its dictation.
 */
#include "controller/stream_session.hpp"

#include <utility>
#include <variant>

#include "runtime/executor.hpp"
#include "soniox/stream_config.hpp"
#include "soniox/stream_grant.hpp"
#include "soniox/transcript_payload.hpp"

namespace brisel::controller {

namespace {

std::optional<soniox::StreamAppContext> stream_app(const std::optional<state::AppContext>& app) {
  if (!app) {
    return std::nullopt;
  }
  return soniox::StreamAppContext{app->name, std::string(state::app_category_name(app->category))};
}

// The stream itself, raced against the cancel signal; none when the cancel won. Runs on a strand
// (see runtime::on_strand).
runtime::Task<std::optional<soniox::StreamOutcome>> run_until_cancelled(
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
    StreamSessionDeps& deps, soniox::StreamConfig config, StreamSessionInputs& inputs) {
  using runtime::asio::experimental::awaitable_operators::operator||;
  soniox::TranscriptPublisher publisher =
      // clang-tidy 16 reports this lambda as a parameter of the coroutine.
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
      [emit = deps.emit_transcript](const soniox::TranscriptSnapshot& snapshot) {
        emit(soniox::transcript_payload_json(snapshot));
      };
  auto streaming =
      deps.run_stream(std::move(config), std::move(inputs.audio), std::move(publisher));
  auto cancelled = inputs.cancel.changed();
  // The first of the two to succeed ends the wait and the other is cancelled. Index 0 is the
  // stream with its own result or error; index 1 means the cancel signal won.
  auto raced = co_await (std::move(streaming) || std::move(cancelled));
  if (raced.index() == 0) {
    co_return std::move(std::get<0>(raced));
  }
  co_return std::nullopt;
}

// Two layers are unpacked: an empty optional means cancelled, and an error inside a filled one
// means the stream failed. Past both checks the transcript can be moved out.
StreamOutcomeValue stream_outcome(std::optional<soniox::StreamOutcome> streamed,
                                  backend::AiSession session, bool translate) {
  if (!streamed) {
    return std::unexpected(backend::SessionError(backend::Cancelled{}));
  }
  if (!*streamed) {
    return std::unexpected(
        backend::SessionError(backend::Failed{soniox::speech_error_message(streamed->error())}));
  }
  return StreamResult{.transcript = std::move((*streamed)->snapshot),
                      .ai_session = std::move(session),
                      .end_confirmed = (*streamed)->confirmed,
                      .stream_translated = translate};
}

// Plain functions build the messages: the coroutines only await.
void send_stream_outcome(const ControllerSender& sender, StreamOutcomeValue outcome,
                         std::uint64_t generation) {
  (void)send_controller_message(sender, StreamOutcome{std::move(outcome), generation});
}

void send_pipeline_outcome(const ControllerSender& sender, text::PipelineResult result,
                           std::uint64_t generation) {
  PipelineResultValue value = std::unexpected(backend::SessionError(backend::Cancelled{}));
  if (result) {
    value = std::move(*result);
  } else {
    value = std::unexpected(backend::SessionError(backend::Failed{std::move(result.error())}));
  }
  (void)send_controller_message(sender, PipelineOutcome{std::move(value), generation});
}

}  // namespace

// For example, 48000 samples at a rate of 16000 give 3.0 seconds. With a rate of 0, 480 samples
// give 480.0 instead of a division by zero.
double streamed_seconds(std::uint64_t samples, std::uint32_t sample_rate) {
  return static_cast<double>(samples) / static_cast<double>(sample_rate == 0 ? 1 : sample_rate);
}

runtime::Task<void> stream_session_task(StreamSessionDeps deps, StreamSessionInputs inputs) {
  // Stays as it is when the dictation was discarded during the grant; the other branches overwrite
  // it.
  StreamOutcomeValue outcome = std::unexpected(backend::SessionError(backend::Cancelled{}));
  auto granted = co_await deps.request_grant();
  if (!granted) {
    outcome = std::unexpected(std::move(granted.error()));
  } else if (const backend::AiSession session = granted->ai_session(); inputs.cancel.cancelled()) {
    // Discarded while the grant was asked for: the grant is reported as unused.
    deps.report_usage(session, 0.0);
  } else {
    // Read once, after the grant, so that the stream's configuration and the stream_translated
    // flag of the result agree.
    const bool translate = inputs.task.get() == state::DictationTask::translate;
    auto config =
        soniox::build_stream_config(deps.read_settings(), soniox::stream_grant_from(granted->grant),
                                    inputs.sample_rate, stream_app(inputs.app_context), translate);
    const auto executor = co_await runtime::asio::this_coro::executor;
    auto racing =
        runtime::on_strand(executor, run_until_cancelled(deps, std::move(config), inputs));
    auto streamed = co_await std::move(racing);
    // Reported before the result is looked at, so cancelled and failed streams count too. The
    // samples come from the capture's counter, not from what the stream says it received.
    deps.report_usage(session, streamed_seconds(inputs.cells->samples.load(), inputs.sample_rate));
    outcome = stream_outcome(std::move(streamed), session, translate);
  }
  send_stream_outcome(inputs.sender, std::move(outcome), inputs.generation);
}

runtime::Task<void> pipeline_job_task(
    std::function<runtime::Task<text::PipelineResult>(text::PipelineJob)> run_pipeline,
    text::PipelineJob job, ControllerSender sender, std::uint64_t generation) {
  // run_pipeline is held by value in this coroutine, so the function outlives the task it returns.
  auto running = run_pipeline(std::move(job));
  auto result = co_await std::move(running);
  send_pipeline_outcome(sender, std::move(result), generation);
}

}  // namespace brisel::controller
