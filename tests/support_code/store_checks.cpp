/*
 * Reads back the files of a data folder and reports in words what is broken or left over. The two
 * folder-wide checks read the history first, because its entries say which recordings the audio
 * folder should hold, and then compare that folder with them. Problems are collected as values, so
 * one bad store does not hide the next. A folder that cannot be opened lists as empty.
 */
#include "support_code/store_checks.hpp"

#include <chrono>
#include <cstdint>
#include <set>
#include <string_view>
#include <thread>

#include "state/account_json.hpp"
#include "state/history_json.hpp"
#include "state/scratchpad.hpp"
#include "state/settings_json.hpp"
#include "support/files.hpp"

namespace brisel::test {
namespace {

// Goes from the last byte down, shifting the value up by eight bits each time: the bytes 10 00
// give 0, then 16. The range must lie within `bytes`, and `size` be at most 4, or high bytes are
// shifted out.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and set
    // every bit above it.
    value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// The store's problem when it is present and does not read; none otherwise.
template <class Reader>
std::optional<std::string> unreadable(const std::filesystem::path& file, Reader reader) {
  auto text = support::read_file(file);
  if (!text) {
    // Asked only once the read has failed, to tell an absent file, which is no problem, from one
    // that is there but unreadable.
    if (!std::filesystem::exists(file)) return std::nullopt;
    return file.filename().string() + " cannot be read: " + text.error().message();
  }
  if (auto read = reader(*text); !read) return file.filename().string() + " is invalid";
  return std::nullopt;
}

std::set<std::string> temporary_files(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& member : std::filesystem::directory_iterator(folder, error)) {
    auto name = member.path().filename().string();
    if (name.ends_with(".tmp")) names.insert(std::move(name));
  }
  return names;
}

}  // namespace

std::expected<std::vector<state::HistoryEntry>, std::string> read_history_entries(
    const std::filesystem::path& folder) {
  const auto file = folder / "history.json";
  auto text = support::read_file(file);
  if (!text) {
    if (!std::filesystem::exists(file)) return std::vector<state::HistoryEntry>{};
    return std::unexpected("history.json cannot be read: " + text.error().message());
  }
  auto history = state::read_history_file(*text);
  if (!history) return std::unexpected("history.json is invalid: " + history.error());
  return std::move(history->entries);
}

// The checks build on each other: fields are read only once 44 bytes are there, and lengths
// compared only under a known header. A file of 100 samples has 244 bytes, announces 236 at offset
// 4 and 200 at offset 40.
std::optional<std::string> wav_fault(const std::filesystem::path& file) {
  auto read = support::read_file(file);
  if (!read) return "cannot be read: " + read.error().message();
  const std::string_view bytes = *read;
  constexpr std::size_t header = 44;
  if (bytes.size() < header)
    return "shorter than its header (" + std::to_string(bytes.size()) + ")";
  const auto data_length = little_endian(bytes, 40, 4);
  const auto rate = little_endian(bytes, 24, 4);
  // The offsets are fixed, so a file with another chunk before its samples is refused too. A
  // 16-bit mono sample takes two bytes, hence the byte rate of twice the sample rate: 32000 for
  // 16000.
  const bool whole = bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 8) == "WAVEfmt " &&
                     bytes.substr(36, 4) == "data" && little_endian(bytes, 16, 4) == 16 &&
                     little_endian(bytes, 20, 2) == 1 && little_endian(bytes, 22, 2) == 1 &&
                     rate > 0 && little_endian(bytes, 28, 4) == rate * 2 &&
                     little_endian(bytes, 32, 2) == 2 && little_endian(bytes, 34, 2) == 16;
  if (!whole) return std::string("its header is not a 16-bit mono PCM WAV header");
  if (little_endian(bytes, 4, 4) != bytes.size() - 8 || data_length != bytes.size() - header) {
    return "its header announces " + std::to_string(data_length) + " bytes of samples, it holds " +
           std::to_string(bytes.size() - header);
  }
  // A bare header agrees with its own size and gets this far with a length of 0; an odd length
  // would cut the last sample in half.
  if (data_length == 0 || data_length % 2 != 0) {
    return "it holds " + std::to_string(data_length) + " bytes of samples";
  }
  return std::nullopt;
}

// A history that does not read counts as empty here, so every file in the audio folder is then
// listed. Temporary files are listed as they are now, without waiting for a save to end.
std::vector<std::string> interrupted_writes(const std::filesystem::path& folder) {
  std::set<std::string> recordings;
  for (const auto& entry :
       read_history_entries(folder).value_or(std::vector<state::HistoryEntry>{})) {
    if (entry.hasAudio) recordings.insert(entry.id + ".wav");
  }
  const auto temporaries = temporary_files(folder);
  std::vector<std::string> left(temporaries.begin(), temporaries.end());
  std::error_code error;
  for (const auto& member : std::filesystem::directory_iterator(folder / "audio", error)) {
    const auto name = member.path().filename().string();
    if (!recordings.contains(name)) left.push_back("audio/" + name);
  }
  return left;
}

std::vector<std::string> store_faults(const std::filesystem::path& folder) {
  std::vector<std::string> faults;
  const auto entries = read_history_entries(folder);
  if (!entries) faults.push_back(entries.error());
  std::set<std::string> recordings;
  // After a history error the loop runs over nothing, and each file in the audio folder is
  // reported below as belonging to no entry.
  for (const auto& entry : entries.value_or(std::vector<state::HistoryEntry>{})) {
    if (!entry.hasAudio) continue;
    const auto name = entry.id + ".wav";
    recordings.insert(name);
    if (auto fault = wav_fault(folder / "audio" / name)) {
      faults.push_back("the recording " + name + " of \"" + entry.text + "\": " + *fault);
    }
  }
  std::error_code error;
  for (const auto& member : std::filesystem::directory_iterator(folder / "audio", error)) {
    const auto name = member.path().filename().string();
    if (!recordings.contains(name)) faults.push_back("audio/" + name + " belongs to no entry");
  }
  // A save in progress has its temporary file for a moment; one that stays was left behind.
  auto temporaries = temporary_files(folder);
  if (!temporaries.empty()) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (const auto& name : temporary_files(folder)) {
      // Only a name in both listings is reported: with a.tmp and b.tmp before the pause and b.tmp
      // and c.tmp after it, that is b.tmp.
      if (temporaries.contains(name)) faults.push_back("the temporary file " + name + " is left");
    }
  }
  const auto add = [&faults](std::optional<std::string> fault) {
    if (fault) faults.push_back(std::move(*fault));
  };
  add(unreadable(folder / "settings.json", state::read_settings_file));
  add(unreadable(folder / "secrets.json", state::read_secrets));
  add(unreadable(folder / "scratchpad.json", state::read_notes_file));
  return faults;
}

}  // namespace brisel::test
