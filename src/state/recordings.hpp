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

namespace brisel::state {

inline constexpr std::size_t wav_header_size = 44;
inline constexpr std::size_t max_kept_recordings = 40;

// The file of an entry's recording: "<id>.wav" in the audio folder. Only a well-formed UUID
// becomes a file name; any other id has no recording file.
std::optional<std::filesystem::path> recording_path(const std::filesystem::path& audio_dir,
                                                    std::string_view id);

// The 44-byte header of a 16-bit mono PCM WAV file followed by the samples.
std::string build_wav(std::string_view pcm, std::uint32_t sample_rate);

// What a WAV file holds: 16-bit mono integer PCM samples at a rate.
struct WavAudio {
  std::uint32_t sample_rate = 0;
  std::string pcm;
};

enum class WavError { damaged };

// Reads a WAV file by its chunks: "RIFF"/"WAVE", a "fmt " chunk of 16-bit mono integer PCM,
// then a "data" chunk (cut at the end of the file); other chunks are skipped.
std::expected<WavAudio, WavError> parse_wav(std::string_view bytes);

// Stores the audio of a recorded dictation next to its entry and answers the entry as now
// stored; none when keepAudio is off or the entry is not stored. `pcm` is the copy of the
// capture's samples, taken before the call.
std::optional<HistoryEntry> save_recording_wav(
    HistoryCell& history, bool keep_audio, std::string_view id, std::string_view pcm,
    std::uint32_t sample_rate, const runtime::Clock& clock = runtime::system_clock());

// The whole recording file of an entry with hasAudio; none when there is none or it cannot be
// read. Called with the history lock held.
std::optional<std::string> read_entry_recording(const HistoryStore& store, std::string_view id);

// Removes an entry's recording; every error is ignored.
void delete_recording(const std::filesystem::path& audio_dir, std::string_view id);

// Keeps recordings of failed entries and of at most 40 entries younger than a day, counted from
// the newest; clears hasAudio of every other one and saves history.json; then removes their files
// and every other file of the audio folder that is not the recording of an entry with hasAudio.
// Called with the history lock held.
void prune_audio_files(HistoryStore& store, const runtime::Clock& clock = runtime::system_clock());

}  // namespace brisel::state
