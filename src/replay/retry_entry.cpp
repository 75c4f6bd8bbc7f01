/*
 * Transcribes a stored history entry again: reads its recording, obtains a grant, replays the
 * audio into a speech stream, runs the text pipeline, copies the text to the clipboard and
 * rewrites the entry. retry_history_entry drives these steps in order, and the first failure ends
 * the run with a message for the user. File, clipboard and history work goes to the blocking pool,
 * while the streaming stays on the coroutine's executor. The helpers borrow the dependencies, the
 * id and the stored recording from the driver's frame, so each must be awaited before that frame
 * ends.
 */
#include "replay/retry_entry.hpp"

#include <optional>
#include <utility>

#include "runtime/channel.hpp"
#include "runtime/executor.hpp"
#include "soniox/stream_config.hpp"
#include "soniox/stream_grant.hpp"
#include "state/history_rewrite.hpp"
#include "state/i18n.hpp"
#include "state/recordings.hpp"
#include "support/unicode_text.hpp"

namespace brisel::replay {

namespace {

using RetryResult = std::expected<state::HistoryEntry, std::string>;

// The entry and its recording, read under the history lock each.
struct StoredRecording {
  state::HistoryEntry entry;
  state::WavAudio audio;
};

// The lock is released between the two reads, so an entry deleted in that gap passes the first
// check and shows up as a missing recording in the second.
std::expected<StoredRecording, std::string> read_stored(state::HistoryCell& history,
                                                        const std::string& id) {
  auto entry = history.with(
      [&id](state::HistoryStore& store) { return state::find_history_entry(store.entries, id); });
  if (!entry) {
    return std::unexpected(state::t("error.historyGone"));
  }
  auto file = history.with(
      [&id](state::HistoryStore& store) { return state::read_entry_recording(store, id); });
  if (!file) {
    return std::unexpected(state::t("error.recordingGone"));
  }
  // Parsed outside the lock, so a long recording does not hold up other users of the history.
  auto audio = state::parse_wav(*file);
  if (!audio) {
    return std::unexpected(state::t("error.recordingDamaged"));
  }
  return StoredRecording{std::move(*entry), std::move(*audio)};
}

std::optional<state::AppContext> entry_app(const state::HistoryEntry& entry) {
  if (!entry.app) {
    return std::nullopt;
  }
  // An entry may name an app without a category; it then counts as "other".
  return state::AppContext{*entry.app, entry.appCategory.value_or(state::AppCategory::other)};
}

std::optional<soniox::StreamAppContext> stream_app(const std::optional<state::AppContext>& app) {
  if (!app) {
    return std::nullopt;
  }
  return soniox::StreamAppContext{app->name, std::string(state::app_category_name(app->category))};
}

// Replays the audio into a fresh speech stream at the current executor and reports the usage
// whatever the stream answered.
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<soniox::StreamOutcome> stream_recording(RetryDeps& deps, StoredRecording& stored,
                                                      const backend::GrantedSession& granted,
                                                      const std::optional<state::AppContext>& app,
                                                      bool translate) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto config = soniox::build_stream_config(deps.stream.read_settings(),
                                            soniox::stream_grant_from(granted.grant),
                                            stored.audio.sample_rate, stream_app(app), translate);
  // Taken before the samples are moved into the replay task below, after which their size no
  // longer tells the length. At 16000 Hz, 320000 bytes give 10 seconds.
  const double seconds = recording_seconds(stored.audio.pcm.size(), stored.audio.sample_rate);
  auto [sender, receiver] = runtime::make_channel<audio::AudioChunk>();
  // At 16000 Hz this is 3840 bytes, so 320000 bytes go out as 83 full chunks and a last one of
  // 1280.
  const std::size_t chunk = replay_chunk_size(stored.audio.sample_rate);
  const auto executor = co_await runtime::asio::this_coro::executor;
  // Runs beside the stream, and nobody awaits it. That is sound for its data because it owns the
  // samples and the sender; it ends after the last chunk, or earlier once a send fails because the
  // receiver is gone.
  runtime::asio::co_spawn(
      executor,
      replay_recording_task(std::move(stored.audio.pcm), std::move(sender), chunk, deps.tick),
      runtime::asio::detached);
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  soniox::TranscriptPublisher unheard = [](const soniox::TranscriptSnapshot&) {};
  auto streaming =
      deps.stream.run_stream(std::move(config), std::move(receiver), std::move(unheard));
  auto outcome = co_await std::move(streaming);
  // Comes before the caller looks at the outcome, so a failed stream is reported too, with the
  // length of the whole recording.
  deps.stream.report_usage(granted.ai_session(), seconds);
  co_return outcome;
}

// Rewrites the entry and saves history.json on the blocking pool, never on a runtime worker.
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<RetryResult> store_result(RetryDeps& deps, const std::string& id,
                                        const text::PipelineOutput& output, std::string text,
                                        state::DictationTask mode) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  state::RetranscribedText result{.text = std::move(text),
                                  .raw_text = output.raw_text,
                                  .polished = output.polished,
                                  .mode = mode};
  // clang-tidy 16 reports these lambdas as parameters of the coroutine.
  // NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto rewrite = [&history = deps.history, &id, result = std::move(result)] {
    // Finding and rewriting the entry happen under one lock, so no other change can slip in
    // between.
    return history.with([&](state::HistoryStore& store) {
      return state::rewrite_retranscribed_entry(store, id, result);
    });
  };
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto rewriting = runtime::run_blocking(deps.blocking_pool, std::move(rewrite));
  auto entry = co_await std::move(rewriting);
  // The entry can have been deleted while the audio was streaming; then no update is announced.
  if (!entry) {
    co_return std::unexpected(state::t("error.historyGone"));
  }
  // The listeners get the entry before it is moved into the result.
  deps.emit_history_updated(*entry);
  co_return std::move(*entry);
}

text::PipelineJob pipeline_job(RetryDeps& deps, soniox::TranscriptSnapshot transcript,
                               std::optional<state::AppContext> app,
                               const backend::GrantedSession& granted, bool translate) {
  // The settings are read anew here, so a change made during the stream applies to the pipeline
  // though not to the transcript.
  return text::PipelineJob{
      .transcript = std::move(transcript),
      .settings = deps.stream.read_settings(),
      .app_context = std::move(app),
      .ai_session = granted.ai_session(),
      .stream_translated = translate,
      .task = translate ? state::DictationTask::translate : state::DictationTask::dictate};
}

}  // namespace

// Takes both arguments by value: the frame then keeps them alive across every suspension, while
// the pool's lambdas and the helper tasks refer to them.
runtime::Task<RetryResult> retry_history_entry(RetryDeps deps, std::string id) {
  // The entry and its recording file are read on the blocking pool too.
  auto reading = runtime::run_blocking(
      deps.blocking_pool, [&history = deps.history, &id] { return read_stored(history, id); });
  auto stored = co_await std::move(reading);
  if (!stored) {
    co_return std::unexpected(std::move(stored.error()));
  }
  // A command entry comes back as a dictation.
  const bool translate = stored->entry.mode == state::DictationTask::translate;
  const auto app = entry_app(stored->entry);
  // Asked for only once the recording has been read and parsed, so a missing or damaged one costs
  // no grant.
  auto granting = deps.stream.request_grant();
  auto granted = co_await std::move(granting);
  if (!granted) {
    co_return std::unexpected(backend::dictation_error_message(granted.error()));
  }
  auto streaming = stream_recording(deps, *stored, *granted, app, translate);
  auto streamed = co_await std::move(streaming);
  if (!streamed) {
    co_return std::unexpected(soniox::speech_error_message(streamed.error()));
  }
  auto finishing = deps.run_pipeline(
      pipeline_job(deps, std::move(streamed->snapshot), app, *granted, translate));
  auto output = co_await std::move(finishing);
  if (!output) {
    co_return std::unexpected(std::move(output.error()));
  }
  std::string text(support::trim_trailing_white_space(output->text));
  // Stops before the clipboard and the history are touched, so a silent result leaves the old
  // entry as it was.
  if (text.empty()) {
    co_return std::unexpected(state::t("error.noSpeechInRecording"));
  }
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto copy_text = [copy = deps.copy_to_clipboard, text] { copy(text); };
  // The lambda holds its own copy of the text, since the original is moved into store_result
  // afterwards. Copying comes first, so the user still has the text if the entry turns out to be
  // gone.
  auto copying = runtime::run_blocking(deps.blocking_pool, std::move(copy_text));
  co_await std::move(copying);
  // Stores the trimmed text, the same that went to the clipboard, while the raw text and the
  // polished mark come from the pipeline's output.
  auto storing =
      store_result(deps, id, *output, std::move(text),
                   translate ? state::DictationTask::translate : state::DictationTask::dictate);
  co_return co_await std::move(storing);
}

}  // namespace brisel::replay
