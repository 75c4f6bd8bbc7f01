/*
 * Keeps the dictation history in memory and saves it as one file. Loading yields a store that is
 * marked unread when its file exists but does not parse. A new dictation updates the totals,
 * passes the retention and the size limit, and is then saved. Each save first moves an unread file
 * aside and is held back when that fails, which the unsaved flag remembers for a last try at the
 * end. The functions take no lock themselves, so the caller must hold the one around the store.
 */
#include "state/history.hpp"

#include <algorithm>
#include <system_error>

#include "state/app_events.hpp"
#include "state/history_json.hpp"
#include "state/recordings.hpp"
#include "state/store_file.hpp"
#include "state/store_notices.hpp"
#include "support/files.hpp"
#include "support/log.hpp"
#include "support/unicode_text.hpp"
#include "support/uuid.hpp"

namespace brisel::state {
namespace {

// A negative clock reading becomes 0; cast directly, -1 would turn into the largest 64-bit value
// and date the entry far in the future.
std::uint64_t wall_now(const runtime::Clock& clock) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(clock.wall_millis(), 0));
}

// Adds the dictations that did not fail to totals that count none, as older files kept them.
void rebuild_totals(HistoryFile& file) {
  Totals& totals = file.totals;
  std::uint64_t count = 0;
  for (const auto& entry : file.entries) {
    if (entry.failed) {
      continue;
    }
    totals.words += entry.words;
    totals.durationMs += entry.durationMs;
    ++count;
    // Zero stands for no date yet, so the first entry sets it and later ones only lower it: 500,
    // 300, 400 gives 500, 300, 300.
    if (totals.since == 0 || totals.since > entry.createdAt) {
      totals.since = entry.createdAt;
    }
  }
  totals.dictations = count;
}

// The file as read; none when it is there but does not read whole.
std::optional<HistoryFile> read_history_at(const std::filesystem::path& path) {
  auto text = support::read_file(path);
  if (!text) {
    std::error_code ignored;
    // Tells a missing file, which is a normal first start, from one that is there but cannot be
    // read. exists() follows links and is false for a dangling one, hence the second test.
    if (std::filesystem::exists(path, ignored) || std::filesystem::is_symlink(path, ignored)) {
      support::log_line("could not read the history: " + text.error().message());
      return std::nullopt;
    }
    return HistoryFile{};
  }
  auto file = read_history_file(*text);
  if (!file) {
    support::log_line("the history is unreadable and starts empty: " + file.error());
    return std::nullopt;
  }
  return std::move(*file);
}

// The first failure to keep an unread history aside is told; the later ones only logged.
void tell_not_kept(HistoryStore& store, const support::IoError& error) {
  // Needs store.unread to be set, as it is dereferenced here. The flag lives in it and so goes
  // when the unread mark is cleared.
  const NotKeptAside not_kept{.file = store.path, .error = error};
  if (store.unread->failure_told) {
    support::log_line(store_notice_log(not_kept));
    return;
  }
  store.unread->failure_told = true;
  tell_user(store.notices.get(), not_kept);
}

}  // namespace

HistoryStore load_history(const std::filesystem::path& path, const std::filesystem::path& audio_dir,
                          HistoryRetention retention) {
  std::optional<HistoryFile> read = read_history_at(path);
  // Moving the value out leaves the optional engaged, so the test of read further down still tells
  // whether the file was read.
  HistoryFile file = read ? std::move(*read) : HistoryFile{};
  if (file.totals.dictations == 0) {
    rebuild_totals(file);
  }
  return HistoryStore{.path = path,
                      .audio_dir = audio_dir,
                      .entries = std::move(file.entries),
                      .totals = file.totals,
                      .last_text = std::nullopt,
                      .retention = retention,
                      .notices = nullptr,
                      .unread = read ? std::nullopt : std::optional(UnreadHistory{})};
}

HistoryEntry record_history_entry(HistoryStore& store, const NewHistoryEntry& input,
                                  const runtime::Clock& clock) {
  HistoryEntry entry = add_history_entry(store, input, clock);
  write_history_json(store, clock);
  return entry;
}

// Totals and the last text are updated even when the retention is never; the entry is then
// returned but not stored. A failed dictation changes neither, yet is listed like the others.
HistoryEntry add_history_entry(HistoryStore& store, const NewHistoryEntry& input,
                               const runtime::Clock& clock) {
  HistoryEntry entry{
      .id = support::new_uuid_v4(),
      .text = input.text,
      .createdAt = wall_now(clock),
      .durationMs = input.durationMs,
      .words = count_words(input.text),
      .inserted = input.inserted,
      .rawText = input.rawText && !support::is_blank(*input.rawText) ? input.rawText : std::nullopt,
      .app = input.app,
      .appCategory = input.appCategory,
      .mode = input.mode,
      .polished = input.polished,
      .failed = input.failed,
      .error = input.error,
      .hasAudio = false,
  };
  if (!input.failed) {
    Totals& totals = store.totals;
    totals.words += entry.words;
    totals.dictations += 1;
    totals.durationMs += entry.durationMs;
    if (totals.since == 0 || totals.since > entry.createdAt) {
      totals.since = entry.createdAt;
    }
    if (!support::is_blank(input.text)) {
      store.last_text = input.text;
    }
  }
  if (store.retention != HistoryRetention::never) {
    // Old entries go before the new one is put in front, which keeps the list newest first and
    // lets the size limit count only what the retention left.
    apply_history_retention(store, clock);
    store.entries.insert(store.entries.begin(), entry);
    if (store.entries.size() > max_history_entries) {
      // Recordings are deleted before the resize, while the ids that name them are still there.
      // With 1000 entries and one more, the entry at index 1000, the oldest, loses its recording
      // and is then cut off.
      for (auto it = store.entries.begin() + max_history_entries; it != store.entries.end(); ++it) {
        delete_recording(store.audio_dir, it->id);
      }
      store.entries.resize(max_history_entries);
    }
  }
  return entry;
}

// Returns a copy, so the result stays valid when the list changes or the lock is released.
std::optional<HistoryEntry> find_history_entry(std::span<const HistoryEntry> entries,
                                               std::string_view id) {
  const auto found =
      std::ranges::find_if(entries, [id](const HistoryEntry& entry) { return entry.id == id; });
  if (found == entries.end()) {
    return std::nullopt;
  }
  return *found;
}

// Only the entries are dropped here: totals and recordings stay, and the result tells the caller
// whether there is something to prune.
bool apply_history_retention(HistoryStore& store, const runtime::Clock& clock) {
  switch (store.retention) {
    case HistoryRetention::forever:
      return false;
    case HistoryRetention::never: {
      const bool had_entries = !store.entries.empty();
      store.entries.clear();
      return had_entries;
    }
    case HistoryRetention::day: {
      const auto now = wall_now(clock);
      const auto day = static_cast<std::uint64_t>(history_day_millis);
      // With now at 100,000,000 the cutoff is 13,600,000, and an entry of exactly that time stays.
      // A clock below one day gives 0, which drops nothing, where the unsigned subtraction would
      // wrap and drop nearly everything.
      const std::uint64_t cutoff = now > day ? now - day : 0;
      return std::erase_if(store.entries, [cutoff](const HistoryEntry& entry) {
               return entry.createdAt < cutoff;
             }) > 0;
    }
  }
  return false;
}

// The unread file must be out of the way before the write, which would otherwise replace the only
// copy of it.
void write_history_json(HistoryStore& store, const runtime::Clock& clock) {
  if (!keep_unread_history_aside(store, clock)) {
    support::log_line("the history is not saved over the file that could not be read");
    store.unsaved = true;
    return;
  }
  const auto written = write_store_file(
      store.path, write_history_file_json(store.entries, store.totals), StoreAccess::private_);
  // A success clears the flag, so save_history_left_unsaved then does nothing. The outcome is
  // reported either way.
  store.unsaved = !written;
  report_save(store.notices.get(), store.path, written);
}

void save_history_left_unsaved(HistoryStore& store, const runtime::Clock& clock) {
  if (store.unsaved) {
    write_history_json(store, clock);
  }
}

// Can be called again after a failure: what was already moved is remembered in unread, so a later
// call goes on from there. The callers must not write while it returns false.
bool keep_unread_history_aside(HistoryStore& store, const runtime::Clock& clock) {
  if (!store.unread) {
    return true;
  }
  UnreadHistory& unread = *store.unread;
  if (!unread.audio_kept) {
    std::error_code ignored;
    if (std::filesystem::exists(store.audio_dir, ignored) ||
        std::filesystem::is_symlink(store.audio_dir, ignored)) {
      auto moved = move_store_aside(store.audio_dir, clock);
      if (!moved) {
        tell_not_kept(store, moved.error());
        return false;
      }
      unread.kept_audio = std::move(*moved);
    }
    // Also set when there was no folder. If the file's move fails below, the next call skips this
    // block and kept_audio still holds the new place for the notice.
    unread.audio_kept = true;
  }
  auto moved = move_store_aside(store.path, clock);
  if (!moved) {
    std::error_code ignored;
    if (!std::filesystem::exists(store.path, ignored) &&
        !std::filesystem::is_symlink(store.path, ignored)) {
      store.unread.reset();  // gone meanwhile: nothing is left to save over
      return true;
    }
    tell_not_kept(store, moved.error());
    return false;
  }
  // Built before the reset, which destroys the object that unread refers to.
  HistoryKeptAside kept{.file = std::move(*moved), .recordings = std::move(unread.kept_audio)};
  store.unread.reset();
  tell_user(store.notices.get(), kept);
  return true;
}

// Sends the same JSON as emit_history_updated; only the event name tells listeners which of the
// two it was.
void emit_history_entry(AppEvents& events, const HistoryEntry& entry) {
  events.emit("brisel://history", write_history_entry_json(entry));
}

void emit_history_updated(AppEvents& events, const HistoryEntry& entry) {
  events.emit("brisel://history-updated", write_history_entry_json(entry));
}

std::uint64_t count_words(std::string_view text) { return support::split_white_space(text).size(); }

void set_history_retention(HistoryStore& store, HistoryRetention retention,
                           const runtime::Clock& clock) {
  // Must come first, since apply_history_retention reads the setting from the store. When nothing
  // is dropped, the recordings are not touched.
  store.retention = retention;
  if (apply_history_retention(store, clock)) {
    prune_audio_files(store, clock);
  }
}

}  // namespace brisel::state
