#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/clock.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/store_notices.hpp"

namespace brisel::state {

// The history operations of start-up and of the history commands. Each takes the history lock
// once and holds it to the end of its file work; none emits an event.

// Start-up: loads history.json and applies the retention; when that dropped something or an
// entry keeps a recording, prunes the audio folder and saves. A history.json that does not read
// whole is first kept aside with the audio folder, and the user told where (through `notices`,
// which the store keeps for its saves).
HistoryStore start_history(const std::filesystem::path& path,
                           const std::filesystem::path& audio_dir, HistoryRetention retention,
                           std::shared_ptr<StoreNotices> notices,
                           const runtime::Clock& clock = runtime::system_clock());

// The entries as a compact JSON array, newest first, after applying the retention.
std::string get_history(HistoryCell& history,
                        const runtime::Clock& clock = runtime::system_clock());

// The totals as a compact JSON object; no retention is applied.
std::string get_totals(HistoryCell& history);

// Removes every entry with exactly this id and, when one was removed, its recording; saves
// even when no entry matched. Totals and the last text stay.
void delete_history_entry(HistoryCell& history, std::string_view id);

// Removes every entry and the audio folder (only the entries' recordings while the history was
// not read whole); saves. Totals and the last text stay.
void clear_history(HistoryCell& history);

// A new retention setting from the settings.
void change_history_retention(HistoryCell& history, HistoryRetention retention,
                              const runtime::Clock& clock = runtime::system_clock());

// The recording of an entry as standard Base64 text; none without one.
std::optional<std::string> history_audio(HistoryCell& history, std::string_view id);

// What "paste last" pastes: the newest entry that did not fail and whose text is not blank,
// else the last dictated text; none with neither.
std::optional<std::string> last_transcript_text(HistoryCell& history);

}  // namespace brisel::state
