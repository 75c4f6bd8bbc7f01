#pragma once

#include <expected>
#include <functional>
#include <string>

#include "backend/dictation.hpp"
#include "replay/replay_audio.hpp"
#include "runtime/asio.hpp"
#include "soniox/stream_session_deps.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/settings.hpp"
#include "text/pipeline.hpp"

namespace brisel::replay {

// What transcribing a stored recording again reaches: the history, the service, the speech
// stream, the text pipeline, the clipboard and the pages.
struct RetryDeps {
  state::HistoryCell& history;
  runtime::asio::thread_pool& blocking_pool;
  // The grant, the speech stream, the usage report and the settings, as a live dictation has
  // them; its transcript events are not used, as a retry shows no live text.
  soniox::StreamSessionDeps stream;
  std::function<runtime::Task<text::PipelineResult>(text::PipelineJob)> run_pipeline;
  // Blocking; a failure is ignored.
  std::function<void(const std::string&)> copy_to_clipboard;
  std::function<void(const state::HistoryEntry&)> emit_history_updated;
  std::chrono::milliseconds tick = replay_tick;
};

// Transcribes the recording of entry `id` again through a fresh speech stream, puts the new
// text on the clipboard and rewrites the entry. Answers the rewritten entry or the text of the
// first failure; a failure leaves the entry as it was. The pages see no live transcript.
runtime::Task<std::expected<state::HistoryEntry, std::string>> retry_history_entry(RetryDeps deps,
                                                                                   std::string id);

}  // namespace brisel::replay
