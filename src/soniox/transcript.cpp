/*
 * Folds the service's messages one by one into a TranscriptSnapshot. apply_speech_response parses
 * a message, turns a reported error into a SpeechError, and otherwise hands each token with real
 * text to fold_token. Confirmed text is appended to the snapshot directly, while provisional text
 * is gathered aside and replaces the previous message's at the end.
 */
#include "soniox/transcript.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>

#include "soniox/speech_response.hpp"

namespace brisel::soniox {
namespace {

// Matches the whole token, so a longer text that merely contains "<end>" is kept.
bool is_marker(std::string_view text) { return text == "<end>" || text == "<fin>"; }

bool counts_as_letter(UChar32 c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  if (c <= 0xA9) {
    return false;
  }
  // Superscript two (U+00B2) is not alphabetic but still counts, through the category check below.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
    return true;
  }
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

// The provisional texts a message builds; they replace the snapshot's only at the end.
struct Provisional {
  std::string main;
  std::string source;
};

// Requires token.text to be set. "original" goes to the source text only, "none" to both texts,
// and "translation" or no status to the main text only. A final "Hallo" marked "original" in "de"
// extends source_final and adds 5 to "de"; its translation "Hello" extends final_text and adds
// nothing.
void fold_token(const Token& token, TranscriptSnapshot& snapshot, Provisional& provisional) {
  const std::string& text = *token.text;
  const std::string status = token.translation_status.value_or("");
  const bool to_source = status == "original" || status == "none";
  const bool to_main = status != "original";
  if (token.is_final) {
    if (to_main) snapshot.final_text += text;
    if (to_source) snapshot.source_final += text;
    if (status != "translation" && token.language && !token.language->empty()) {
      snapshot.language_chars[*token.language] += count_letters_and_digits(text);
    }
  } else {
    if (to_main) provisional.main += text;
    if (to_source) provisional.source += text;
  }
}

}  // namespace

std::uint64_t count_letters_and_digits(std::string_view text) {
  std::uint64_t count = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    // U8_NEXT yields a negative value for ill-formed bytes and still advances, so they are
    // skipped. "Hi 5!" counts 3.
    if (c >= 0 && counts_as_letter(c)) {
      ++count;
    }
  }
  return count;
}

std::expected<bool, SpeechError> apply_speech_response(std::string_view message,
                                                       TranscriptSnapshot& snapshot) {
  auto response = read_response(message);
  if (!response) {
    return std::unexpected(ProtocolError{"invalid response: " + response.error()});
  }
  // Checked before any token is folded, which is what keeps the snapshot untouched on an error.
  if (response->error_code || response->error_type) {
    std::string text =
        response->error_message.value_or(response->error_type.value_or("unknown error"));
    return std::unexpected(ServiceError{response->error_code, std::move(text)});
  }
  Provisional provisional;
  for (const Token& token : response->tokens) {
    if (token.text && !is_marker(*token.text)) {
      fold_token(token, snapshot, provisional);
    }
  }
  // Assigned even when empty, so a message without provisional tokens clears the old partial text.
  snapshot.partial_text = std::move(provisional.main);
  snapshot.source_partial = std::move(provisional.source);
  return response->finished;
}

bool language_counts_equal(const LanguageCounts& a, const LanguageCounts& b) {
  // The size check must come first, since std::equal would otherwise read past the end of a
  // shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool transcript_changed(const TranscriptSnapshot& before, const TranscriptSnapshot& after) {
  return before.final_text != after.final_text || before.partial_text != after.partial_text ||
         before.source_final != after.source_final ||
         before.source_partial != after.source_partial ||
         !language_counts_equal(before.language_chars, after.language_chars);
}

}  // namespace brisel::soniox
