#include "state/recordings.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "state/history.hpp"
#include "state/store_file.hpp"
#include "state/store_notices.hpp"
#include "support/files.hpp"
#include "support/log.hpp"
#include "support/uuid.hpp"

namespace brisel::state {
namespace {

std::uint64_t wall_now(const runtime::Clock& clock) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(clock.wall_millis(), 0));
}

// Writes the file of one recording under the history lock; false when nothing was stored.
bool store_recording_file(const HistoryStore& store, std::string_view id, std::string_view pcm,
                          std::uint32_t sample_rate) {
  if (store.unread) {
    support::log_line("the recording is not saved beside a history that was not read");
    return false;
  }
  const auto path = recording_path(store.audio_dir, id);
  if (!path) {
    support::log_line("could not save the recording: the entry id is not a UUID");
    return false;
  }
  if (pcm.size() > std::numeric_limits<std::uint32_t>::max() - 36U) {
    support::log_line("could not save the recording: it is too long for a WAV file");
    return false;
  }
  const auto failed = [&](const support::IoError& error) {
    report_save(store.notices.get(), store.audio_dir,
                std::unexpected(SaveError{store.audio_dir, error}));
    return false;
  };
  if (auto created = support::create_private_directories(store.audio_dir); !created) {
    return failed(created.error());
  }
  // A file already at the path is removed, never written into: it could carry a wider mode
  // or be a link to a file elsewhere. The new one is private from its creation on.
  if (std::error_code removed; !std::filesystem::remove(*path, removed) && removed) {
    return failed(support::IoError{removed.value()});
  }
  const auto written =
      support::write_file(*path, build_wav(pcm, sample_rate), support::FileMode::owner_only);
  if (!written) {
    // A part of a recording is no recording.
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
    return failed(written.error());
  }
  report_save(store.notices.get(), store.audio_dir, {});
  return true;
}

// Stores the recording of the entry with this id and marks it; prunes (which saves) when it did.
bool attach_recording(HistoryStore& store, std::string_view id, std::string_view pcm,
                      std::uint32_t sample_rate, const runtime::Clock& clock) {
  const auto entry = std::ranges::find_if(
      store.entries, [id](const HistoryEntry& candidate) { return candidate.id == id; });
  if (pcm.empty() || entry == store.entries.end()) {
    return false;
  }
  // A history that did not read and could not be kept aside so far (a read-only disk that is
  // writable again) goes aside with its recordings now, before this recording would be refused
  // for it; the save after the recording would move it only then.
  (void)keep_unread_history_aside(store, clock);
  if (!store_recording_file(store, id, pcm, sample_rate)) {
    return false;
  }
  entry->hasAudio = true;
  prune_audio_files(store, clock);
  return true;
}

// Clears hasAudio of the recordings that are no longer kept; answers their ids.
std::vector<std::string> drop_expired_recordings(HistoryStore& store, std::uint64_t cutoff) {
  std::vector<std::string> dropped;
  std::size_t kept = 0;
  for (auto& entry : store.entries) {
    if (!entry.hasAudio) {
      continue;
    }
    if (entry.failed || (entry.createdAt >= cutoff && kept < max_kept_recordings)) {
      ++kept;
      continue;
    }
    entry.hasAudio = false;
    dropped.push_back(entry.id);
  }
  return dropped;
}

std::string_view without_wav_suffixes(std::string_view name) {
  while (name.ends_with(".wav")) {
    name.remove_suffix(4);
  }
  return name;
}

// Removes every member of the audio folder that is not the recording of an entry with audio; none
// while the history was not read whole: they may be the recordings of its entries.
void remove_stray_files(const HistoryStore& store) {
  if (store.unread) {
    return;
  }
  std::unordered_set<std::string_view> with_audio;
  for (const auto& entry : store.entries) {
    if (entry.hasAudio) {
      with_audio.insert(entry.id);
    }
  }
  std::error_code error;
  std::filesystem::directory_iterator members(store.audio_dir, error);
  if (error) {
    return;
  }
  std::vector<std::filesystem::path> strays;
  for (const auto& member : members) {
    const std::string name = member.path().filename().string();
    std::error_code ignored;
    if (member.is_directory(ignored) && !member.is_symlink(ignored)) {
      continue;
    }
    if (!with_audio.contains(without_wav_suffixes(name))) {
      strays.push_back(member.path());
    }
  }
  for (const auto& stray : strays) {
    std::error_code ignored;
    std::filesystem::remove(stray, ignored);
  }
}

}  // namespace

std::optional<std::filesystem::path> recording_path(const std::filesystem::path& audio_dir,
                                                    std::string_view id) {
  if (!support::is_uuid(id)) {
    return std::nullopt;
  }
  return audio_dir / (std::string(id) + ".wav");
}

std::optional<HistoryEntry> save_recording_wav(HistoryCell& history, bool keep_audio,
                                               std::string_view id, std::string_view pcm,
                                               std::uint32_t sample_rate,
                                               const runtime::Clock& clock) {
  if (!keep_audio) {
    return std::nullopt;
  }
  history.with([&](HistoryStore& store) { attach_recording(store, id, pcm, sample_rate, clock); });
  return history.with([id](HistoryStore& store) { return find_history_entry(store.entries, id); });
}

HistoryEntry record_dictation_entry(HistoryCell& history, const NewHistoryEntry& input,
                                    std::string_view pcm, std::uint32_t sample_rate,
                                    bool keep_audio, const runtime::Clock& clock) {
  return history.with([&](HistoryStore& store) {
    const HistoryEntry added = add_history_entry(store, input, clock);
    if (!keep_audio || !attach_recording(store, added.id, pcm, sample_rate, clock)) {
      write_history_json(store, clock);
    }
    return find_history_entry(store.entries, added.id).value_or(added);
  });
}

std::optional<std::string> read_entry_recording(const HistoryStore& store, std::string_view id) {
  const auto entry = std::ranges::find_if(
      store.entries, [id](const HistoryEntry& candidate) { return candidate.id == id; });
  if (entry == store.entries.end() || !entry->hasAudio) {
    return std::nullopt;
  }
  const auto path = recording_path(store.audio_dir, id);
  if (!path) {
    return std::nullopt;
  }
  auto bytes = support::read_file(*path);
  if (!bytes) {
    return std::nullopt;
  }
  return std::move(*bytes);
}

void delete_recording(const std::filesystem::path& audio_dir, std::string_view id) {
  if (const auto path = recording_path(audio_dir, id)) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
}

void prune_audio_files(HistoryStore& store, const runtime::Clock& clock) {
  const auto now = wall_now(clock);
  const auto day = static_cast<std::uint64_t>(history_day_millis);
  const auto dropped = drop_expired_recordings(store, now > day ? now - day : 0);
  // history.json stops naming the recordings it drops before their files go: a crash in
  // between then leaves files that the next prune removes, never an entry whose recording is
  // gone.
  write_history_json(store, clock);
  for (const auto& id : dropped) {
    delete_recording(store.audio_dir, id);
  }
  remove_stray_files(store);
}

}  // namespace brisel::state
