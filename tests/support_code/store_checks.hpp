#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/history.hpp"

namespace brisel::test {

// The entries of the program's history.json in `folder`, read as strictly as the program reads
// them; an absent file is an empty history. The error says why the file does not read.
std::expected<std::vector<state::HistoryEntry>, std::string> read_history_entries(
    const std::filesystem::path& folder);

// Why a recording file is not a whole 16-bit mono PCM WAV file as the program writes one (the
// lengths in its header agree with its size), or none when it is.
std::optional<std::string> wav_fault(const std::filesystem::path& file);

// What interrupted writes left in the program's data folder: the temporary files of its stores
// and the files of its audio folder that are no entry's recording ("audio/<name>").
std::vector<std::string> interrupted_writes(const std::filesystem::path& folder);

// What is wrong with the program's stores in its data folder, one sentence each; empty when
// every store reads back valid: history.json, settings.json, secrets.json and scratchpad.json
// read (where present), every entry with a recording has a whole WAV file, the audio folder
// holds nothing else, and no temporary file of an interrupted write is left.
std::vector<std::string> store_faults(const std::filesystem::path& folder);

}  // namespace brisel::test
