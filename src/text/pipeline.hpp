#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/asio.hpp"
#include "runtime/clock.hpp"
#include "soniox/transcript.hpp"
#include "state/dictation_kinds.hpp"
#include "state/settings.hpp"
#include "text/context.hpp"
#include "text/pipeline_ai.hpp"

namespace brisel::text {

using state::DictationTask;

struct PipelineJob {
  // When the stream translated, final and partial text hold the translation and the source
  // fields the spoken language.
  soniox::TranscriptSnapshot transcript;
  state::Settings settings;
  std::optional<text::AppContext> app_context;
  std::optional<AiSession> ai_session;
  bool stream_translated = false;
  DictationTask task = DictationTask::dictate;
};

struct PipelineOutput {
  std::string text;
  std::optional<std::string> raw_text;
  std::optional<std::string> notice;
  std::optional<std::string> unpolished;
  bool polished = false;
  bool operator==(const PipelineOutput&) const = default;
};

// True when the output has anything to insert. Text of white space alone counts: a dictation
// of just "new paragraph" is two line breaks the user asked for.
bool has_insertable_text(const PipelineOutput& output);

// The selected text of the focused application (Command Mode), or a message. Blocking.
using SelectionCapture = std::function<std::expected<std::optional<std::string>, std::string>()>;

// Time limits of the AI calls; tests shorten them.
struct PipelineTimings {
  std::chrono::milliseconds clean_up_budget{6000};
  std::chrono::milliseconds deadline_grace{500};
  std::chrono::milliseconds min_retry_budget{800};
  std::chrono::milliseconds command_limit{25000};
};

struct PipelineDeps {
  AiService& ai;
  runtime::asio::thread_pool& blocking_pool;
  SelectionCapture capture_selection;
  const runtime::Clock& clock;
  PipelineTimings timings;
};

// The finished text of a job, or (Command Mode only) the localized message of its failure,
// which the controller shows as a failed dictation.
using PipelineResult = std::expected<PipelineOutput, std::string>;

runtime::Task<PipelineResult> run_text_pipeline(PipelineDeps& deps, PipelineJob job);

// A request with the job's languages, terms, application name (when appContext is on) and
// the given category; the roads fill the rest.
AiRequest new_ai_request(const PipelineJob& job, text::AppCategory category);

// The clean-up answer, a service error, or none when the deadline (limit + grace, from the
// start of the call) passed first.
struct PolishTimedOut {};
using PolishResult = std::expected<std::string, std::variant<BackendError, PolishTimedOut>>;
runtime::Task<PolishResult> polish_with_deadline(PipelineDeps& deps,
                                                 std::chrono::milliseconds limit,
                                                 const AiSession& session,
                                                 const AiRequest& request);

// The final touches: spaces and tabs trimmed, the raw text dropped when it says the same, one
// space appended when wanted and the text does not end in white space.
PipelineOutput finish_pipeline_output(std::string_view text, std::optional<std::string> raw,
                                      bool polished, std::optional<std::string> notice,
                                      bool add_trailing_space);

}  // namespace brisel::text
