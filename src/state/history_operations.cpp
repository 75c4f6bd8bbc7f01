#include "state/history_operations.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "state/history_json.hpp"
#include "state/recordings.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "support/unicode_text.hpp"

namespace brisel::state {
namespace {

// Applies the retention; prunes and saves when something was dropped.
void refresh_retention(HistoryStore& store, const runtime::Clock& clock) {
  if (apply_history_retention(store, clock)) {
    prune_audio_files(store, clock);
  }
}

// Whether the audio folder holds the recording of an entry that does not say it has one: the
// program was killed between writing the file and saving the entry's mark, or between saving a
// prune and removing the files it dropped. Only looked for when no entry has a recording, as
// otherwise the start prunes anyway.
bool unmarked_recording(const HistoryStore& store) {
  std::error_code error;
  std::filesystem::directory_iterator members(store.audio_dir, error);
  if (error) {
    return false;
  }
  std::unordered_set<std::string_view> entry_ids;
  for (const auto& entry : store.entries) {
    entry_ids.insert(entry.id);
  }
  for (const auto& member : members) {
    const std::string name = member.path().filename().string();
    std::string_view id = name;
    if (id.ends_with(".wav")) {
      id.remove_suffix(4);
      if (entry_ids.contains(id)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

HistoryStore start_history(const std::filesystem::path& path,
                           const std::filesystem::path& audio_dir, HistoryRetention retention,
                           std::shared_ptr<StoreNotices> notices, const runtime::Clock& clock) {
  HistoryStore store = load_history(path, audio_dir, retention);
  store.notices = std::move(notices);
  (void)keep_unread_history_aside(store, clock);
  const bool dropped = apply_history_retention(store, clock);
  const bool any_audio =
      std::ranges::any_of(store.entries, [](const HistoryEntry& entry) { return entry.hasAudio; });
  if (dropped || any_audio || unmarked_recording(store)) {
    prune_audio_files(store, clock);
  }
  return store;
}

std::string get_history(HistoryCell& history, const runtime::Clock& clock) {
  return history.with([&](HistoryStore& store) {
    refresh_retention(store, clock);
    return write_history_list_json(store.entries);
  });
}

std::string get_totals(HistoryCell& history) {
  return history.with([](HistoryStore& store) { return write_totals_json(store.totals); });
}

void delete_history_entry(HistoryCell& history, std::string_view id) {
  history.with([id](HistoryStore& store) {
    const auto removed =
        std::erase_if(store.entries, [id](const HistoryEntry& entry) { return entry.id == id; });
    if (removed > 0) {
      delete_recording(store.audio_dir, id);
    }
    write_history_json(store);
  });
}

void clear_history(HistoryCell& history) {
  history.with([](HistoryStore& store) {
    if (keep_unread_history_aside(store)) {
      std::error_code ignored;
      std::filesystem::remove_all(store.audio_dir, ignored);
    } else {
      for (const auto& entry : store.entries) {
        delete_recording(store.audio_dir, entry.id);
      }
    }
    store.entries.clear();
    write_history_json(store);
  });
}

void change_history_retention(HistoryCell& history, HistoryRetention retention,
                              const runtime::Clock& clock) {
  history.with([&](HistoryStore& store) { set_history_retention(store, retention, clock); });
}

std::optional<std::string> history_audio(HistoryCell& history, std::string_view id) {
  // Only the lookup holds the lock: a recording may be large, and a dictation that records
  // its entry must not wait for it to be read and encoded.
  const auto path = history.with([id](HistoryStore& store) -> std::optional<std::filesystem::path> {
    const auto entry = std::ranges::find_if(
        store.entries, [id](const HistoryEntry& candidate) { return candidate.id == id; });
    if (entry == store.entries.end() || !entry->hasAudio) {
      return std::nullopt;
    }
    return recording_path(store.audio_dir, id);
  });
  if (!path) {
    return std::nullopt;
  }
  const auto bytes = support::read_file(*path);
  if (!bytes) {
    return std::nullopt;
  }
  return support::base64_encode(*bytes, support::Base64Alphabet::standard);
}

std::optional<std::string> last_transcript_text(HistoryCell& history) {
  return history.with([](HistoryStore& store) -> std::optional<std::string> {
    const auto newest = std::ranges::find_if(store.entries, [](const HistoryEntry& entry) {
      return !entry.failed && !support::is_blank(entry.text);
    });
    if (newest != store.entries.end()) {
      return newest->text;
    }
    return store.last_text;
  });
}

}  // namespace brisel::state
