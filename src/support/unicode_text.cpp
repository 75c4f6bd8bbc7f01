/*
 * Decodes, trims, splits, changes the case of and normalizes UTF-8 text held in byte strings. The
 * scanning helpers walk forward with next_char or backward with previous_start, so that offsets
 * fall between characters and the views they return cut none in half. Case mapping and
 * normalization go through ICU's UTF-16 strings, with shortcuts for ASCII text. Functions that
 * return a string_view point into the caller's text, which must outlive the result.
 */
#include "support/unicode_text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace brisel::support {

// `offset` must be less than the text's size, since U8_NEXT reads a byte before it checks any
// bound. The macro moves the index past what it read and gives a negative value for an ill-formed
// sequence, so a loop over bad input still advances.
char32_t next_char(std::string_view text, std::size_t& offset) {
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(offset);
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  U8_NEXT(bytes, i, length, c);
  offset = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

namespace {

// The start of the character that ends at `end`: back over at most three continuation bytes.
// A malformed sequence decodes as one replacement character, so when the bytes found do not
// decode to exactly [start, end), stepping back one byte gives a character that is not white
// space, as decoding forward would.
std::size_t previous_start(std::string_view text, std::size_t floor, std::size_t end) {
  // Needs `end` greater than `floor`. For the bytes C3 A9 and `end` 2 the loop steps from 1 back
  // to 0, and decoding there ends at 2, so 0 is the start. For 'a' followed by a stray 80 it also
  // reaches 0, but decoding ends at 1, so the answer is 1.
  std::size_t start = end - 1;
  for (int n = 0;
       n < 3 && start > floor && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U; ++n) {
    --start;
  }
  std::size_t next = start;
  next_char(text, next);
  return next == end ? start : end - 1;
}

// Byte offset of the first character that is not white space, from `offset` on.
std::size_t skip_white_space(std::string_view text, std::size_t offset) {
  while (offset < text.size()) {
    // Decoding moves a copy, so that `offset` still marks the start of the character if it is
    // content.
    std::size_t next = offset;
    if (!is_white_space(next_char(text, next))) {
      return offset;
    }
    offset = next;
  }
  return offset;
}

// Byte offset just after the last character at or after `floor` that is not white space.
std::size_t end_of_content(std::string_view text, std::size_t floor) {
  // Text that is all white space from `floor` on gives `floor`, so a caller can subtract it
  // without wrapping.
  std::size_t end = text.size();
  while (end > floor) {
    const std::size_t start = previous_start(text, floor, end);
    std::size_t at = start;
    if (!is_white_space(next_char(text, at))) {
      break;
    }
    end = start;
  }
  return end;
}

bool is_ascii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
  // cast.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Works on ASCII letters alone, whatever the C locale, and leaves the bytes of multi-byte
// characters untouched.
char lower_ascii_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Empty text would make previous_start wrap below zero; ends_in_white_space tests for it first.
char32_t last_char(std::string_view text) {
  std::size_t start = previous_start(text, 0, text.size());
  return next_char(text, start);
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_word_char(char32_t c) {
  if (c == U'_') {
    return true;
  }
  const auto cp = static_cast<UChar32>(c);
  if (u_isUAlphabetic(cp) != 0) {
    return true;
  }
  // Adds what the alphabetic property lacks: marks such as a virama, numbers, connectors other
  // than "_", and the joiners U+200C and U+200D.
  return (U_GET_GC_MASK(cp) & (U_GC_M_MASK | U_GC_N_MASK | U_GC_PC_MASK)) != 0 ||
         u_hasBinaryProperty(cp, UCHAR_JOIN_CONTROL) != 0;
}

// For "  a " the start is 2 and the end 3, which leaves one byte. In blank text both equal the
// size, which gives an empty view.
std::string_view trim_white_space(std::string_view text) {
  const std::size_t begin = skip_white_space(text, 0);
  return text.substr(begin, end_of_content(text, begin) - begin);
}

std::string_view trim_trailing_white_space(std::string_view text) {
  return text.substr(0, end_of_content(text, 0));
}

std::string_view trim_spaces_tabs(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) {
    return {};
  }
  // A character to keep was found above, so this search cannot fail.
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool is_blank(std::string_view text) { return skip_white_space(text, 0) == text.size(); }

bool ends_in_white_space(std::string_view text) {
  return !text.empty() && is_white_space(last_char(text));
}

// `offset` stands on content whenever the outer loop runs, so each piece has at least one
// character. In "a  b" the first piece is bytes 0 to 1 and the next search begins at 3.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t offset = skip_white_space(text, 0);
  while (offset < text.size()) {
    std::size_t end = offset;
    while (end < text.size()) {
      std::size_t next = end;
      if (is_white_space(next_char(text, next))) {
        break;
      }
      end = next;
    }
    pieces.push_back(text.substr(offset, end - offset));
    offset = skip_white_space(text, end);
  }
  return pieces;
}

std::string to_lower(std::string_view text) {
  // ASCII text lower-cases the same either way; this skips the round trip through UTF-16.
  if (is_ascii(text)) {
    return ascii_lower(text);
  }
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps language rules out, such as the Turkish dotless i. Ill-formed bytes have
  // become U+FFFD in the conversion.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// Converts just the first character and copies the remaining bytes as they are. For "ßa"
// `first_end` is 2 and the result is "SSa".
std::string upper_first(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  std::size_t first_end = 0;
  next_char(text, first_end);
  auto first = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(first_end)));
  first.toUpper(icu::Locale::getRoot());
  std::string out;
  first.toUTF8String(out);
  out.append(text.substr(first_end));
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), [](char c) { return lower_ascii_char(c); });
  return lowered;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Ranges of different length compare unequal, so a prefix does not match.
  return std::ranges::equal(
      a, b, [](char x, char y) { return lower_ascii_char(x) == lower_ascii_char(y); });
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < text.size(); ++count) {
    next_char(text, offset);
  }
  return count;
}

// Stops at whichever comes first, `count` or the end of the text. For "éa" and a count of 1 the
// view is two bytes long.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    next_char(text, offset);
  }
  return text.substr(0, offset);
}

namespace {

struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// Whether the bytes are well-formed UTF-8 (ICU would read the rest as U+FFFD).
bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
  std::vector<std::size_t> boundaries{0};
  if (is_ascii(text)) {
    // Every ASCII character is a cluster of its own, except CR LF, which is one.
    for (std::size_t i = 1; i <= text.size(); ++i) {
      // For "a\r\nb" this gives 0, 1, 3, 4: the place between CR and LF is left out.
      if (i == text.size() || text[i - 1] != '\r' || text[i] != '\n') boundaries.push_back(i);
    }
    return boundaries;
  }
  // ICU calls do nothing once `status` holds a failure, so one check after the last of them covers
  // all three.
  UErrorCode status = U_ZERO_ERROR;
  // A UText over UTF-8 counts in bytes, so the iterator's positions need no conversion from
  // UTF-16.
  const std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
  const std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status)) {
    clusters->setText(utext.get(), status);
  }
  if (U_FAILURE(status)) {
    // Without ICU's data every character counts as a cluster.
    for (std::size_t offset = 0; offset < text.size();) {
      next_char(text, offset);
      boundaries.push_back(offset);
    }
    return boundaries;
  }
  // The iterator starts at 0, which the list already holds, so the first next() gives the end of
  // the first cluster.
  for (auto at = clusters->next(); at != icu::BreakIterator::DONE; at = clusters->next()) {
    boundaries.push_back(static_cast<std::size_t>(at));
  }
  if (boundaries.back() != text.size()) boundaries.push_back(text.size());
  return boundaries;
}

// Text that is ASCII, ill-formed or already composed comes back byte for byte, as does any text on
// an ICU failure. Otherwise "e" followed by U+0301, three bytes, becomes "é", two bytes.
std::string to_nfc(std::string_view text) {
  if (is_ascii(text) || !is_utf8(text)) {
    return std::string(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted. The status test below comes before
  // its first use.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  if (U_FAILURE(status) || nfc->isNormalized(unicode, status)) {
    return std::string(text);
  }
  const icu::UnicodeString composed = nfc->normalize(unicode, status);
  if (U_FAILURE(status)) {
    return std::string(text);
  }
  std::string out;
  composed.toUTF8String(out);
  return out;
}

}  // namespace brisel::support
