/*
 * Wraps the PCRE2 library to compile patterns and to search and replace in UTF-8 text. A pattern
 * is compiled once into a block that copies of the object share and nothing changes afterwards.
 * Each search or replacement makes match data of its own, so calls on one pattern don't disturb
 * each other. Two helpers produce pattern text: one quotes literal text, the other gives a word
 * boundary.
 */
#include "text/text_regex.hpp"

// Must come before the include: it maps the unsuffixed PCRE2 names to the 8-bit library, the one
// for UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace brisel::text {

struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

PCRE2_SPTR code_units(std::string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseless) {
  // With PCRE2_MATCH_INVALID_UTF malformed bytes in a text simply match nothing; without it they
  // would make the whole search fail.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (caseless) {
    options |= PCRE2_CASELESS;
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  auto code = std::make_shared<Code>();
  code->code =
      pcre2_compile(code_units(pattern), pattern.size(), options, &error, &offset, nullptr);
  if (code->code == nullptr) {
    return std::nullopt;
  }
  return Regex(std::move(code));
}

std::string Regex::replace_all_literal(std::string_view text, std::string_view replacement) const {
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(code_->code, nullptr));
  if (!match) {
    return std::string(text);
  }
  const std::uint32_t options =
      PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  // A first guess that leaves room for one replacement. With a text of 100 bytes and a replacement
  // of 10 it is 174 bytes; if 20 one-byte matches grow the result to 280, the second attempt runs
  // with 281.
  std::string out(text.size() + replacement.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    const int rc =
        pcre2_substitute(code_->code, code_units(text), text.size(), 0, options, match.get(),
                         nullptr, code_units(replacement), replacement.size(),
                         reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) {
      break;
    }
    // `length` now holds the size the result needs, with its terminating zero.
    out.assign(length, '\0');
  }
  return std::string(text);
}

std::expected<std::optional<Regex::Match>, Regex::SearchFailed> Regex::find(
    std::string_view text, std::size_t from) const {
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(code_->code, nullptr));
  if (!match) {
    return std::unexpected(SearchFailed{});
  }
  const int rc =
      pcre2_match(code_->code, code_units(text), text.size(), from, 0, match.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) {
    return std::nullopt;
  }
  if (rc < 0) {
    return std::unexpected(SearchFailed{});
  }
  // The first pair of offsets spans the whole match; those of capture groups would follow.
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(match.get());
  return Match{offsets[0], offsets[1]};
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are parts of multi-byte characters, which a backslash must not split.
    // Letters and digits stay bare because a backslash would give them a meaning, as in "\d".
    const bool plain = byte >= 0x80 || (byte >= '0' && byte <= '9') ||
                       (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || c == '_';
    if (!plain) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

const std::string& word_boundary() {
  static const std::string boundary = [] {
    const std::string word = R"([\p{Alphabetic}\p{M}\p{N}\p{Pc}\p{Join_Control}])";
    // The first alternative is the end of a word, the second its start. Negative look-arounds also
    // hold at the ends of the text, so "cat" has boundaries at 0 and 3.
    return "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))";
  }();
  return boundary;
}

}  // namespace brisel::text
