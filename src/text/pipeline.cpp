/*
 * Turns the transcript of a finished recording into the text to insert. run_text_pipeline picks
 * one of three coroutines by the job's task; each joins the final and partial transcript, and an
 * empty result ends the job early with an empty output. Dictation and translation apply the voice
 * commands before the AI service sees the text, fall back to the spoken words when the service
 * fails, and finish through finish_pipeline_output. A command instead sends the instruction with
 * the captured selection, returns the answer as it came, and reports failures as messages. The
 * coroutines borrow deps and the job by reference, so both must outlive the await.
 */
#include "text/pipeline.hpp"

#include <exception>

#include "runtime/executor.hpp"
#include "state/i18n.hpp"
#include "state/settings_names.hpp"
#include "support/log.hpp"
#include "support/unicode_text.hpp"
#include "text/postprocess.hpp"

namespace brisel::text {
namespace {

using runtime::Task;
namespace asio = runtime::asio;

state::Tone tone_for(const state::Styles& styles, text::AppCategory category) {
  switch (category) {
    case text::AppCategory::chat:
      return styles.chat;
    case text::AppCategory::email:
      return styles.email;
    case text::AppCategory::document:
      return styles.document;
    case text::AppCategory::code:
      return styles.code;
    case text::AppCategory::other:
      break;
  }
  return styles.other;
}

// A job without application context counts as "other", which also selects the tone of that name.
text::AppCategory job_category(const PipelineJob& job) {
  return job.app_context ? job.app_context->category : text::AppCategory::other;
}

// No separator is put between the parts: "Hel" and "lo" give "Hello", so a space at the seam has
// to come from one of them. White space is trimmed from the outer ends only.
std::string joined(const std::string& first, const std::string& second) {
  return std::string(support::trim_white_space(first + second));
}

// Hearing nothing is a success with empty text, not an error; has_insertable_text tells the caller
// that there is nothing to insert.
PipelineOutput empty_output() { return PipelineOutput{}; }

// Only a refusal of the request itself (400 or 422) may go differently with another level.
// Timeouts and other errors are not retried.
bool is_retryable(const PolishResult& result) {
  if (result) {
    return false;
  }
  const auto* error = std::get_if<BackendError>(&result.error());
  const auto* server = error != nullptr ? std::get_if<backend::Server>(error) : nullptr;
  return server != nullptr && (server->status == 400 || server->status == 422);
}

// The clean-up answer when it is usable; every failure is logged and gives none.
std::optional<std::string> usable_answer(const PipelineDeps& deps, const PolishResult& result,
                                         std::string_view voiced) {
  // The error has two alternatives, so once PolishTimedOut is ruled out, taking the BackendError
  // cannot throw.
  if (!result) {
    if (std::holds_alternative<PolishTimedOut>(result.error())) {
      support::log_line("AI clean-up timed out");
    } else {
      support::log_line("AI clean-up skipped: " +
                        deps.ai.error_message(std::get<BackendError>(result.error())));
    }
    return std::nullopt;
  }
  // An answer far longer than the dictation is taken as something other than a clean-up. The fixed
  // 200 leaves room for short texts: 50 characters voiced allow 300, and 301 are discarded. The
  // trimmed answer is measured, but the untrimmed one is returned; finish_pipeline_output trims
  // its spaces and tabs later.
  const auto answer = support::trim_white_space(*result);
  if (answer.empty() ||
      support::count_characters(answer) > 2 * support::count_characters(voiced) + 200) {
    support::log_line("AI clean-up result discarded");
    return std::nullopt;
  }
  return *result;
}

// The clean-up call raced against its deadline. Runs on a strand (see runtime::on_strand).
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<PolishResult> polish_or_expire(PipelineDeps& deps, std::chrono::milliseconds limit,
                                    const AiSession& session, const AiRequest& request) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  using namespace asio::experimental::awaitable_operators;
  // The service gets the plain limit and the timer the limit plus grace, so the service has time
  // to report its own timeout first. With a limit of 6000 ms and the default grace, the timer
  // fires at 6500 ms.
  asio::steady_timer deadline(co_await asio::this_coro::executor,
                              limit + deps.timings.deadline_grace);
  auto call = deps.ai.polish(session, request, limit);
  auto expiry = deadline.async_wait(asio::use_awaitable);
  // The first side to succeed cancels the other. The variant follows the order of the operands, so
  // index 1 means the timer won.
  auto outcome = co_await (std::move(call) || std::move(expiry));
  if (outcome.index() == 1) {
    co_return std::unexpected(PolishTimedOut{});
  }
  auto answer = std::get<0>(std::move(outcome));
  if (!answer) {
    // Rewrapped because the service's error type is just one alternative of PolishResult's error.
    co_return std::unexpected(std::move(answer.error()));
  }
  co_return std::move(*answer);
}

// The clean-up of the voice-commanded text within its budget, with one retry at level medium
// when the service refuses level high as a bad request.
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<std::optional<std::string>> clean_up(PipelineDeps& deps, const PipelineJob& job,
                                          const std::string& voiced) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  const auto category = job_category(job);
  // The caller must have checked that job.ai_session is set; it is dereferenced here without a
  // test.
  AiRequest request = new_ai_request(job, category);
  request.sessionId = job.ai_session->session_id;
  request.text = voiced;
  request.level = std::string(state::enum_name(job.settings.cleanup));
  request.tone = std::string(state::enum_name(tone_for(job.settings.styles, category)));
  const auto budget = deps.timings.clean_up_budget;
  // Taken before the first call so that both attempts share one budget instead of getting a full
  // one each.
  const auto start = deps.clock.monotonic_now();
  auto first = polish_with_deadline(deps, budget, *job.ai_session, request);
  PolishResult result = co_await std::move(first);
  // Only level high has a lower level to fall back to here. The request is passed by reference, so
  // its level may change only now that the first call has finished.
  if (job.settings.cleanup == state::CleanupLevel::high && is_retryable(result)) {
    request.level = "medium";
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(deps.clock.monotonic_now() - start);
    // The grace lets the first call outlast the budget, which would make the difference negative:
    // 6000 - 6400 becomes 0, not -400.
    const auto remaining = std::max(budget - elapsed, std::chrono::milliseconds::zero());
    // With the defaults, a refusal after 1500 ms leaves 4500 ms and is retried; one after 5300 ms
    // leaves 700 ms, below the minimum of 800, and is not. The refusal then stays in result and is
    // logged by usable_answer.
    if (remaining >= deps.timings.min_retry_budget) {
      auto retry = polish_with_deadline(deps, remaining, *job.ai_session, request);
      result = co_await std::move(retry);
    }
  }
  co_return usable_answer(deps, result, voiced);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<PipelineResult> dictate_road(PipelineDeps& deps, const PipelineJob& job) {
  const auto& settings = job.settings;
  const std::string spoken = joined(job.transcript.final_text, job.transcript.partial_text);
  if (spoken.empty()) {
    co_return empty_output();
  }
  const std::string voiced = text::apply_voice_commands(spoken, settings.voiceCommands);
  const std::string phrase = text::normalize_phrase(voiced);
  // A dictation that is nothing but a snippet trigger gives the snippet at once, without the AI
  // service. Both sides are normalized, so "Sign off." matches the trigger "Sign off", but "sign
  // off" does not, as case is kept. The first match in settings order wins. An empty phrase is
  // skipped, or a dictation of punctuation alone would match a trigger of punctuation alone.
  if (!phrase.empty()) {
    for (const auto& snippet : settings.snippets) {
      if (text::normalize_phrase(snippet.trigger) == phrase) {
        co_return finish_pipeline_output(snippet.text, spoken, false, std::nullopt,
                                         settings.addTrailingSpace);
      }
    }
  }
  std::string base = voiced;
  bool polished = false;
  // Text of white space alone is a spoken line break: there is nothing to clean up, and an
  // answer could only replace the break the user asked for.
  const bool worth_cleaning = !support::trim_white_space(voiced).empty();
  if (settings.cleanup != state::CleanupLevel::off && job.ai_session && worth_cleaning) {
    auto cleaning = clean_up(deps, job, voiced);
    auto answer = co_await std::move(cleaning);
    if (answer) {
      // An answer that differs only in outer white space does not count as polished, so no
      // unpolished variant is offered for it.
      polished = support::trim_white_space(*answer) != support::trim_white_space(voiced);
      base = std::move(*answer);
    }
  }
  // Snippets are expanded after the clean-up, so the service cannot reword their text.
  auto out = finish_pipeline_output(text::expand_snippets(base, settings.snippets), spoken,
                                    polished, std::nullopt, settings.addTrailingSpace);
  // The variant goes through the same steps from the voiced text, so it is what the user would
  // have got without clean-up.
  if (polished) {
    out.unpolished = finish_pipeline_output(text::expand_snippets(voiced, settings.snippets),
                                            spoken, false, std::nullopt, settings.addTrailingSpace)
                         .text;
  }
  co_return out;
}

std::string translation_instruction(const std::string& code) {
  return "Translate the selected text into " + state::language_display_name(code) +
         " (language code \"" + code + "\"). Return only the translation.";
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<PipelineResult> translate_road(PipelineDeps& deps, const PipelineJob& job) {
  const auto& settings = job.settings;
  const std::string translated = joined(job.transcript.final_text, job.transcript.partial_text);
  const std::string source = joined(job.transcript.source_final, job.transcript.source_partial);
  // The stream has already translated, so no AI call is needed; the spoken source is kept as the
  // raw text.
  if (job.stream_translated && !translated.empty()) {
    co_return finish_pipeline_output(text::apply_voice_commands(translated, settings.voiceCommands),
                                     source, false, std::nullopt, settings.addTrailingSpace);
  }
  // If the stream was to translate but gave no translation, the speech is in the source fields;
  // without stream translation it is in the ordinary ones.
  const std::string spoken = job.stream_translated ? source : translated;
  if (spoken.empty()) {
    co_return empty_output();
  }
  const std::string voiced = text::apply_voice_commands(spoken, settings.voiceCommands);
  // Without a session the spoken words are still delivered, with a notice, so that the dictation
  // is not lost.
  if (!job.ai_session) {
    co_return finish_pipeline_output(voiced, spoken, false, state::t("notice.translateNeedsSignIn"),
                                     settings.addTrailingSpace);
  }
  AiRequest request = new_ai_request(job, job_category(job));
  request.sessionId = job.ai_session->session_id;
  request.instruction = translation_instruction(settings.translateTo);
  // The dictated text takes the place of a selection, and the translation order that of the user's
  // instruction.
  request.selection = voiced;
  auto call = deps.ai.command(*job.ai_session, request, deps.timings.command_limit);
  const AiResult answer = co_await std::move(call);
  if (!answer) {
    const std::string message = deps.ai.error_message(answer.error());
    co_return finish_pipeline_output(voiced, spoken, false,
                                     state::t_args("notice.translateFailed", {{"error", message}}),
                                     settings.addTrailingSpace);
  }
  // A blank answer counts as no translation: the spoken words are inserted instead, here without a
  // notice.
  const bool usable = !support::trim_white_space(*answer).empty();
  co_return finish_pipeline_output(usable ? *answer : voiced, spoken, false, std::nullopt,
                                   settings.addTrailingSpace);
}

// A timeout and status 429 have messages of their own; other errors are wrapped in the general one
// with the service's text.
std::string command_error_message(const PipelineDeps& deps, const BackendError& error) {
  if (std::holds_alternative<backend::Timeout>(error)) {
    return state::t("error.commandTimeout");
  }
  if (const auto* server = std::get_if<backend::Server>(&error);
      server != nullptr && server->status == 429) {
    return state::t("error.commandLimited");
  }
  return state::t_args("error.commandFailed", {{"error", deps.ai.error_message(error)}});
}

// The selection through the blocking pool; an exception of the blocking call becomes its text.
Task<std::expected<std::optional<std::string>, std::string>> captured_selection(
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
    PipelineDeps& deps) {
  // A copy is moved into the pool, so deps keeps its function for later jobs.
  SelectionCapture capture = deps.capture_selection;
  auto blocking = runtime::run_blocking(deps.blocking_pool, std::move(capture));
  std::expected<std::optional<std::string>, std::string> result;
  // An exception thrown on the pool thread surfaces at the co_await, so the await has to be inside
  // the try.
  try {
    result = co_await std::move(blocking);
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  }
  co_return result;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<PipelineResult> command_road(PipelineDeps& deps, const PipelineJob& job) {
  const std::string instruction = joined(job.transcript.final_text, job.transcript.partial_text);
  if (instruction.empty()) {
    co_return empty_output();
  }
  // Checked before the capture, so that the focused application and the clipboard are left alone
  // when the command could not be sent anyway.
  if (!job.ai_session) {
    co_return std::unexpected(state::t("error.commandNeedsSignIn"));
  }
  auto capturing = captured_selection(deps);
  auto selection = co_await std::move(capturing);
  if (!selection) {
    co_return std::unexpected(selection.error());
  }
  AiRequest request = new_ai_request(job, job_category(job));
  request.sessionId = job.ai_session->session_id;
  request.instruction = instruction;
  // A successful capture may hold no selection; the command is then sent with the instruction
  // alone.
  request.selection = std::move(*selection);
  auto call = deps.ai.command(*job.ai_session, request, deps.timings.command_limit);
  const AiResult answer = co_await std::move(call);
  if (!answer) {
    co_return std::unexpected(command_error_message(deps, answer.error()));
  }
  // Built directly, not by finish_pipeline_output: the answer is neither trimmed nor given a
  // trailing space, and the instruction is kept even if it equals the answer.
  PipelineOutput out;
  out.text = *answer;
  out.raw_text = instruction;
  co_return out;
}

}  // namespace

bool has_insertable_text(const PipelineOutput& output) { return !output.text.empty(); }

AiRequest new_ai_request(const PipelineJob& job, text::AppCategory category) {
  AiRequest request;
  request.languages = job.settings.languageHints;
  request.terms = job.settings.dictionary;
  // The setting governs the name alone; the category below is filled in either way.
  if (job.settings.appContext && job.app_context) {
    request.appName = job.app_context->name;
  }
  request.appCategory = std::string(state::app_category_name(category));
  return request;
}

// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<PolishResult> polish_with_deadline(PipelineDeps& deps, std::chrono::milliseconds limit,
                                        const AiSession& session, const AiRequest& request) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  const auto executor = co_await asio::this_coro::executor;
  // The call and its timer run as parallel branches that cancel each other. The strand keeps them
  // from running at the same time when the executor has several threads.
  auto racing = runtime::on_strand(executor, polish_or_expire(deps, limit, session, request));
  co_return co_await std::move(racing);
}

PipelineOutput finish_pipeline_output(std::string_view text, std::optional<std::string> raw,
                                      bool polished, std::optional<std::string> notice,
                                      bool add_trailing_space) {
  PipelineOutput out;
  // Line breaks are not trimmed, since a dictated "new paragraph" is exactly "\n\n".
  out.text = std::string(support::trim_spaces_tabs(text));
  // Compared before the trailing space is added and without outer white space, so raw " Hello" is
  // dropped for the text "Hello".
  if (raw && support::trim_white_space(*raw) == support::trim_white_space(out.text)) {
    raw.reset();
  }
  // Empty text gets no space, or has_insertable_text would report something to insert. Text ending
  // in a line break gets none either, so the next line does not start with a space.
  if (add_trailing_space && !out.text.empty() && !support::ends_in_white_space(out.text)) {
    out.text.push_back(' ');
  }
  out.raw_text = std::move(raw);
  out.notice = std::move(notice);
  out.polished = polished;
  return out;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<PipelineResult> run_text_pipeline(PipelineDeps& deps, PipelineJob job) {
  // The job was taken by value and lives in this coroutine's frame; each road refers to it and is
  // awaited here, before the frame ends.
  switch (job.task) {
    case DictationTask::translate: {
      auto road = translate_road(deps, job);
      co_return co_await std::move(road);
    }
    case DictationTask::command: {
      auto road = command_road(deps, job);
      co_return co_await std::move(road);
    }
    case DictationTask::dictate:
      break;
  }
  auto road = dictate_road(deps, job);
  co_return co_await std::move(road);
}

}  // namespace brisel::text
