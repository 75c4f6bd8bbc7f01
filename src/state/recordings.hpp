#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/clock.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/wav.hpp"

namespace brisel::state {

inline constexpr std::size_t max_kept_recordings = 40;

// The file of an entry's recording: "<id>.wav" in the audio folder. Only a well-formed UUID
// becomes a file name; any other id has no recording file.
std::optional<std::filesystem::path> recording_path(const std::filesystem::path& audio_dir,
                                                    std::string_view id);

// Stores the audio of a recorded dictation next to its entry and answers the entry as now
// stored; none when keepAudio is off or the entry is not stored. `pcm` is the copy of the
// capture's samples, taken before the call.
std::optional<HistoryEntry> save_recording_wav(
    HistoryCell& history, bool keep_audio, std::string_view id, std::string_view pcm,
    std::uint32_t sample_rate, const runtime::Clock& clock = runtime::system_clock());

// Records a dictation as record_history_entry does, with its recording when keep_audio allows
// and the entry is kept: the file is written first and history.json once after, naming it, so
// that one save keeps both (a file left without its entry by a crash goes at a later prune).
// Answers the entry as stored. Takes the history lock.
HistoryEntry record_dictation_entry(HistoryCell& history, const NewHistoryEntry& input,
                                    std::string_view pcm, std::uint32_t sample_rate,
                                    bool keep_audio,
                                    const runtime::Clock& clock = runtime::system_clock());

// The whole recording file of an entry with hasAudio; none when there is none or it cannot be
// read. Called with the history lock held.
std::optional<std::string> read_entry_recording(const HistoryStore& store, std::string_view id);

// Removes an entry's recording; every error is ignored.
void delete_recording(const std::filesystem::path& audio_dir, std::string_view id);

// Keeps recordings of failed entries and of at most 40 entries younger than a day, counted from
// the newest; clears hasAudio of every other one and saves history.json; then removes their files
// and every other file of the audio folder that is not the recording of an entry with hasAudio,
// unless the history was not read whole (HistoryStore::unread). Called with the history lock
// held.
void prune_audio_files(HistoryStore& store, const runtime::Clock& clock = runtime::system_clock());

}  // namespace brisel::state
