#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "controller/undo_record.hpp"
#include "runtime/asio.hpp"
#include "runtime/clock.hpp"
#include "state/history.hpp"
#include "support/shared_ref.hpp"
#include "text/ai_edit_revert.hpp"

namespace brisel::controller {

// A record lingers this long after the offer ends, so that the bar has hidden it first.
inline constexpr std::chrono::milliseconds undo_record_expiry{30'100};

// What the undo of the AI edit reaches.
struct AiEditUndoDeps {
  support::SharedRef<UndoSlot> slot;
  const runtime::Clock& clock;
  runtime::asio::thread_pool& blocking_pool;
  std::function<void()> update_bar;
  std::function<bool()> restore_clipboard;
  // Blocking: puts the words as spoken in place of the edited text (text::revert_ai_edit_in_app).
  std::function<std::expected<text::RevertOutcome, std::string>(
      const std::string& unpolished, const std::optional<std::string>& app_name,
      bool restore_clipboard)>
      revert;
  // Blocking (a file save): rewrites the history entry under its lock; none when it is gone.
  std::function<std::optional<state::HistoryEntry>(const std::string& entry_id,
                                                   const std::string& unpolished)>
      revert_history;
  std::function<void(const state::HistoryEntry&)> emit_history_updated;
  std::function<void(std::string)> show_info_toast;
  // Writes one log line; the log adds its own "[brisel] " prefix.
  std::function<void(std::string)> log_line;
};

// Takes the record of the last AI edit and, when it is still offered, puts the words as spoken
// back in the receiving application (or on the clipboard) and in the history. A second call
// finds the slot empty and does nothing.
runtime::Task<void> undo_ai_edit(AiEditUndoDeps deps);

// Waits `delay`, then drops the record set at `created_at` when it is still the one kept, and
// refreshes the bar.
runtime::Task<void> expire_undo_task(support::SharedRef<UndoSlot> slot,
                                     std::function<void()> update_bar,
                                     runtime::MonotonicTime created_at,
                                     std::chrono::milliseconds delay = undo_record_expiry);

}  // namespace brisel::controller
