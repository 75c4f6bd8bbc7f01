#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "soniox/speech_error.hpp"

namespace brisel::soniox {

// Letters and digits of confirmed text, per language code, ordered by code.
using LanguageCounts = std::map<std::string, std::uint64_t>;

// The state of one dictation's transcript.
struct TranscriptSnapshot {
  std::string final_text;      // confirmed text; only grows
  std::string partial_text;    // provisional text of the latest message
  std::string source_final;    // confirmed spoken-language text while translating; only grows
  std::string source_partial;  // provisional spoken-language text of the latest message
  LanguageCounts language_chars;
  bool operator==(const TranscriptSnapshot&) const = default;
};

// Folds one text message of the service into the snapshot. Returns the message's finished
// flag; on an error the snapshot is left as it was.
std::expected<bool, SpeechError> apply_speech_response(std::string_view message,
                                                       TranscriptSnapshot& snapshot);

bool transcript_changed(const TranscriptSnapshot& before, const TranscriptSnapshot& after);

bool language_counts_equal(const LanguageCounts& a, const LanguageCounts& b);

// The number of characters of UTF-8 text that count as letters or digits: ASCII letters and
// digits, and above U+00A9 the Alphabetic property or a numeric general category.
std::uint64_t count_letters_and_digits(std::string_view text);

}  // namespace brisel::soniox
