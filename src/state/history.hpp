#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/clock.hpp"
#include "state/dictation_kinds.hpp"
#include "state/settings.hpp"

namespace brisel::state {

class AppEvents;
class StoreNotices;

// One finished or failed dictation. Field order is the order of the JSON members.
struct HistoryEntry {
  std::string id;
  std::string text;
  std::uint64_t createdAt = 0;
  std::uint64_t durationMs = 0;
  std::uint64_t words = 0;
  bool inserted = true;
  std::optional<std::string> rawText;
  std::optional<std::string> app;
  std::optional<AppCategory> appCategory;
  DictationTask mode = DictationTask::dictate;
  bool polished = false;
  bool failed = false;
  std::optional<std::string> error;
  bool hasAudio = false;
  bool operator==(const HistoryEntry&) const = default;
};

// Usage totals over the dictations that did not fail; never reduced by deletions.
struct Totals {
  std::uint64_t words = 0;
  std::uint64_t dictations = 0;
  std::uint64_t durationMs = 0;
  std::uint64_t since = 0;
  bool operator==(const Totals&) const = default;
};

// The root of history.json.
struct HistoryFile {
  std::vector<HistoryEntry> entries;
  Totals totals;
};

// The controller's description of a dictation to record.
struct NewHistoryEntry {
  std::string text;
  std::optional<std::string> rawText;
  std::optional<std::string> app;
  std::optional<std::string> error;
  std::uint64_t durationMs = 0;
  bool inserted = false;
  bool polished = false;
  bool failed = false;
  DictationTask mode = DictationTask::dictate;
  std::optional<AppCategory> appCategory;
};

inline constexpr std::size_t max_history_entries = 1000;
inline constexpr std::int64_t history_day_millis = 86'400'000;

// A history.json that is there but could not be read whole, on its way aside with the audio
// folder, which holds the recordings its entries may name (keep_unread_history_aside).
struct UnreadHistory {
  bool audio_kept = false;  // the audio folder is kept aside, or there was none
  std::optional<std::filesystem::path> kept_audio;
  bool failure_told = false;
};

struct HistoryStore {
  std::filesystem::path path;
  std::filesystem::path audio_dir;
  std::vector<HistoryEntry> entries;  // newest first
  Totals totals;
  std::optional<std::string> last_text;  // in memory only
  HistoryRetention retention = HistoryRetention::forever;
  // Where the user is told of what the saves find; none in tests that do not look.
  std::shared_ptr<StoreNotices> notices = nullptr;
  // While set, history.json was not read whole and is still where it was: nothing is saved over
  // it, no recording is stored and none is removed for not being named by an entry.
  std::optional<UnreadHistory> unread = std::nullopt;
  // The last save failed or was held back: what is in memory is newer than the file.
  bool unsaved = false;
};

// Reads history.json; a missing or unreadable file gives an empty store, one that is there but
// does not read whole is marked unread. Totals that count no dictation are rebuilt from the
// entries. Never fails and never writes.
HistoryStore load_history(const std::filesystem::path& path, const std::filesystem::path& audio_dir,
                          HistoryRetention retention);

// Records a dictation and saves the file. Called with the history lock held (the store lives
// in the HistoryCell of the application state).
HistoryEntry record_history_entry(HistoryStore& store, const NewHistoryEntry& input,
                                  const runtime::Clock& clock = runtime::system_clock());

// The same without the save, for a caller that saves once with more.
HistoryEntry add_history_entry(HistoryStore& store, const NewHistoryEntry& input,
                               const runtime::Clock& clock = runtime::system_clock());

std::optional<HistoryEntry> find_history_entry(std::span<const HistoryEntry> entries,
                                               std::string_view id);

// Drops what the retention no longer keeps; true when something was dropped.
bool apply_history_retention(HistoryStore& store,
                             const runtime::Clock& clock = runtime::system_clock());

// Saves history.json privately and atomically, after keeping an unread one aside; a failure is
// reported to the store's notices and otherwise ignored: the entries stay in memory for the next
// save.
void write_history_json(HistoryStore& store, const runtime::Clock& clock = runtime::system_clock());

// Saves once more when the last save failed or was held back (write_history_json), as the
// program ends: a disk that has room again by then keeps what only memory held.
void save_history_left_unsaved(HistoryStore& store,
                               const runtime::Clock& clock = runtime::system_clock());

// Moves an unread history.json out of the way, with the audio folder first so that the file never
// goes without the recordings its entries may name, and tells the user where both are now; when
// that fails, tells why, once, and leaves both where they are. True when nothing is unread (any
// more).
bool keep_unread_history_aside(HistoryStore& store,
                               const runtime::Clock& clock = runtime::system_clock());

void emit_history_entry(AppEvents& events, const HistoryEntry& entry);
void emit_history_updated(AppEvents& events, const HistoryEntry& entry);

// Number of maximal runs of characters that are not Unicode White_Space.
std::uint64_t count_words(std::string_view text);

// Applies a new retention setting: store it, apply it, and prune and save when it dropped
// something.
void set_history_retention(HistoryStore& store, HistoryRetention retention,
                           const runtime::Clock& clock = runtime::system_clock());

}  // namespace brisel::state
