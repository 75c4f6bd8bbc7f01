/*
 * Computes the AI answers by fixed text rules, with no state, so equal input gives equal output.
 * Both entry points share the byte-wise case helpers, and a command that fits no special form
 * falls back to clean_up. Case mapping handles one byte at a time and so preserves length, which
 * the term replacement depends on.
 */
#include "text_rules.hpp"

#include <algorithm>
#include <cctype>

namespace brisel::devservice {
namespace {

// Bytes from 0x80 up count as word bytes, so a term is not matched inside a word next to a UTF-8
// letter. The cast matters because std::isalnum is undefined for negative values.
bool is_word_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) != 0 || c == '_' || c == '\'' || byte >= 0x80;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string apply_term(std::string text, const std::string& term) {
  if (term.empty()) {
    return text;
  }
  const std::string folded_term = lower(term);
  // Folded once only: a replacement has the term's own length, so offsets in `folded` stay valid
  // for `text`. For the term "GitHub" in "use github now", `at` is 4 and `end` is 10, both
  // neighbours are spaces, and the result is "use GitHub now"; in "githubs" the "s" blocks it.
  std::string folded = lower(text);
  for (std::size_t at = folded.find(folded_term); at != std::string::npos;
       at = folded.find(folded_term, at + term.size())) {
    const bool starts = at == 0 || !is_word_byte(text[at - 1]);
    const std::size_t end = at + term.size();
    const bool ends = end == text.size() || !is_word_byte(text[end]);
    if (starts && ends) {
      text.replace(at, term.size(), term);
    }
  }
  return text;
}

}  // namespace

std::string clean_up(std::string_view text, const std::vector<std::string>& terms) {
  std::string result(trim(text));
  if (result.empty()) {
    return result;
  }
  // Terms run in list order, so a later one can respell what an earlier one wrote. Capitalising
  // comes afterwards and therefore also affects a term at the start.
  for (const auto& term : terms) {
    result = apply_term(std::move(result), term);
  }
  result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
  const bool closed = result.ends_with('.') || result.ends_with('!') || result.ends_with('?') ||
                      result.ends_with("\u2026");
  if (!closed) {
    result += '.';
  }
  return result;
}

std::string apply_command(std::string_view instruction,
                          const std::optional<std::string>& selection) {
  constexpr std::string_view translate = "Translate the selected text into ";
  constexpr std::string_view code_marker = "(language code \"";
  const std::string text = selection.value_or("");
  // The prefix is case-sensitive. With the selection "Hello" and the code "de" the answer is "[de]
  // Hello". Without the code marker, control falls through to the rules below.
  if (instruction.starts_with(translate)) {
    const auto at = instruction.find(code_marker);
    if (at != std::string_view::npos) {
      const auto start = at + code_marker.size();
      const auto end = instruction.find('"', start);
      const auto code = instruction.substr(start, end == std::string_view::npos ? 0 : end - start);
      // The service hears only English, so English text is its own translation, as in the
      // speech stream's stand-in.
      if (code == "en") return text;
      return "[" + std::string(code) + "] " + text;
    }
  }
  // Upper case is tested first, so it wins when an instruction mentions both.
  const std::string folded = lower(instruction);
  if (folded.find("upper case") != std::string::npos ||
      folded.find("uppercase") != std::string::npos) {
    return upper(text);
  }
  if (folded.find("lower case") != std::string::npos ||
      folded.find("lowercase") != std::string::npos) {
    return lower(text);
  }
  // "shorten this" with the selection "Some text" gives "Shorten this. (Some text)".
  std::string answer = clean_up(instruction, {});
  if (selection && !selection->empty()) {
    answer += " (" + *selection + ")";
  }
  return answer;
}

}  // namespace brisel::devservice
