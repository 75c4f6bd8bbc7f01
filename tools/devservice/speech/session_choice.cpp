/*
 * Translates a JSON object into a URL query string, plus the parsed script if there is one. Each
 * member is checked and turned into one "key=value" item, and the items are joined with "&". The
 * first bad member ends the reading with an error text, so a caller gets a whole choice or none.
 */
#include "speech/session_choice.hpp"

#include <algorithm>
#include <array>

namespace brisel::devservice::speech {
namespace {

using support::Json;

// The characters a URL may carry unescaped (the unreserved set of RFC 3986).
bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string percent_encode(std::string_view text) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (is_unreserved(c)) {
      out += c;
    } else {
      // A plain char may be negative, which would give a wrong index into the digits. Going
      // through unsigned char, the two UTF-8 bytes of "é" become "%C3%A9".
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0x0F];
    }
  }
  return out;
}

// Words the recogniser's grammar takes: lower-case letters and apostrophes.
bool is_plain_word(const std::string& word) {
  // The test for emptiness is needed because all_of is true for an empty word.
  return !word.empty() &&
         std::ranges::all_of(word, [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; });
}

// Joins the words with bare commas, which cannot occur inside a word: ["don't", "go"] gives
// "don%27t,go".
std::expected<std::string, std::string> words_value(const Json& words) {
  if (!words.is_array() || words.empty()) return std::unexpected("words must be a list of words");
  std::string joined;
  for (const Json& word : words) {
    if (!word.is_string() || !is_plain_word(word.get<std::string>())) {
      return std::unexpected("words must be lower-case letters and apostrophes");
    }
    // An empty result marks the first word reliably, since no accepted word is empty.
    joined += (joined.empty() ? "" : ",") + percent_encode(word.get<std::string>());
  }
  return joined;
}

std::expected<std::string, std::string> fault_value(const Json& fault) {
  constexpr std::array<std::string_view, 6> faults = {"no_upgrade", "no_finish", "error",
                                                      "cut",        "stall",     "reset"};
  // The type is tested first, so the text is only fetched from a string.
  if (!fault.is_string() || std::ranges::find(faults, fault.get<std::string>()) == faults.end()) {
    return std::unexpected("fault must be no_upgrade, no_finish, error, cut, stall or reset");
  }
  return fault.get<std::string>();
}

std::expected<std::string, std::string> count_value(const Json& count, std::string_view name) {
  // Refuses negative numbers, fractions and numbers in quotes, such as -1, 1.5 or "5". The digits
  // that result need no percent-encoding.
  if (!count.is_number_unsigned()) {
    return std::unexpected(std::string(name) + " must be a whole number");
  }
  return std::to_string(count.get<std::uint64_t>());
}

// The query parameter of one member of the choice.
std::expected<std::string, std::string> parameter(const std::string& name, const Json& value) {
  if (name == "words") {
    auto words = words_value(value);
    // On failure the error from the check is handed on unchanged.
    return words ? "words=" + *words : words;
  }
  if (name == "fault") {
    auto fault = fault_value(value);
    return fault ? "fault=" + *fault : fault;
  }
  if (name == "message") {
    if (!value.is_string()) return std::unexpected("message must be a text");
    return "message=" + percent_encode(value.get<std::string>());
  }
  // Pairs each JSON name with its query key: "cutAfter": 4000 becomes "cut_after=4000". Errors use
  // the JSON name, which is the one the sender wrote.
  for (const auto& [member, key] : {std::pair{"code", "code"}, std::pair{"cutAfter", "cut_after"},
                                    std::pair{"delayMs", "delay_ms"}}) {
    if (name == member) {
      auto count = count_value(value, name);
      return count ? std::string(key) + "=" + *count : count;
    }
  }
  return std::unexpected("unknown member \"" + name + "\"");
}

}  // namespace

std::expected<SessionChoice, std::string> read_session_choice(std::string_view json,
                                                              std::string_view script_name) {
  const auto document = support::parse_json(json);
  if (!document) return std::unexpected(document.error().message);
  if (!document->is_object()) return std::unexpected("the choice must be a JSON object");
  SessionChoice choice;
  std::string query;
  // Members are checked one by one, not against each other: a "code" without a "fault" passes
  // here.
  for (auto it = document->begin(); it != document->end(); ++it) {
    std::string item;
    if (it.key() == "script") {
      // The steps go back to the caller and the query carries only the name, so the script must be
      // stored under that name before a session asks for it.
      auto script = read_script(it.value());
      if (!script) return std::unexpected("script: " + script.error());
      choice.script = std::move(*script);
      item = "script=" + percent_encode(script_name);
    } else {
      auto value = parameter(it.key(), it.value());
      if (!value) return std::unexpected(value.error());
      item = std::move(*value);
    }
    // {"code": 503, "message": "try later"} gives "code=503&message=try%20later"; an empty object
    // leaves the query empty.
    query += (query.empty() ? "" : "&") + item;
  }
  choice.query = std::move(query);
  return choice;
}

}  // namespace brisel::devservice::speech
