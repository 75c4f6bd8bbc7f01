#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/store_file.hpp"
#include "support/json.hpp"

namespace brisel::state {

// One note of the scratchpad; the page chooses its id and sets updatedAt.
struct Note {
  std::string id;
  std::string text;
  std::uint64_t updatedAt = 0;
  bool operator==(const Note&) const = default;
};

struct Notes {
  std::vector<Note> notes;  // in tab order
  std::optional<std::string> activeId;
  bool operator==(const Notes&) const = default;
};

inline constexpr std::size_t max_notes = 50;
inline constexpr std::size_t max_note_characters = 200'000;

// Decoders of scratchpad.json and of the notes argument; the text of an error says why.
std::expected<Notes, std::string> read_notes_file(std::string_view text);
std::expected<Notes, std::string> read_notes_value(const support::Json& value);

// Drops notes with a blank id, keeps the first 50, cuts texts to 200,000 characters and makes
// activeId name a kept note (absent without notes).
Notes normalize_notes(Notes notes);

std::string write_notes_compact(const Notes& notes);
std::string write_notes_pretty(const Notes& notes);

// Normalises and stores the notes privately and atomically.
std::expected<void, SaveError> save_notes(const std::filesystem::path& path, Notes notes);

}  // namespace brisel::state
