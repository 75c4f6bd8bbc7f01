/*
 * Turns the raw JSON text of an AI request into an AiBody, or into a message about the first thing
 * found wrong. One pass over the members checks name, position and value together; a second loop
 * looks for required members that never came. The fields are read last, by lookups and conversions
 * that rely on both checks having passed. Level, tone, category and languages are checked but not
 * handed on.
 */
#include "ai_body.hpp"

#include <algorithm>
#include <array>

#include "support/json.hpp"

namespace brisel::devservice {
namespace {

using support::Json;

// The members in the order the client writes them.
constexpr std::array<std::string_view, 10> kMembers = {
    "sessionId", "text",    "level",       "tone",      "instruction",
    "selection", "appName", "appCategory", "languages", "terms"};
constexpr std::array<std::string_view, 4> kRequired = {"sessionId", "appCategory", "languages",
                                                       "terms"};
constexpr std::array<std::string_view, 4> kLevels = {"off", "light", "medium", "high"};
constexpr std::array<std::string_view, 3> kTones = {"casual", "neutral", "formal"};
constexpr std::array<std::string_view, 5> kCategories = {"chat", "email", "document", "code",
                                                         "other"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, const std::string& value) {
  return std::ranges::find(names, value) != names.end();
}

// Checks one member's value; the error names the member.
std::optional<std::string> member_fault(const std::string& key, const Json& value) {
  // These two may be empty arrays, since all_of holds for no items; one item that is not a string
  // fails the whole member.
  if (key == "languages" || key == "terms") {
    const bool strings = value.is_array() && std::ranges::all_of(value, [](const Json& item) {
                           return item.is_string();
                         });
    return strings ? std::nullopt : std::optional<std::string>(key + " must be a string array");
  }
  if (!value.is_string()) {
    return key + " must be a string";
  }
  const auto text = value.get<std::string>();
  // An empty string is not among the names, so a client without a level or tone must leave the
  // member out.
  if ((key == "level" && !is_one_of(kLevels, text)) ||
      (key == "tone" && !is_one_of(kTones, text)) ||
      (key == "appCategory" && !is_one_of(kCategories, text))) {
    return key + " \"" + text + "\" is not one of its names";
  }
  return std::nullopt;
}

std::optional<std::string> optional_text(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it == body.end() ? std::nullopt : std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::expected<AiBody, std::string> read_ai_body(std::string_view json) {
  const auto body = support::parse_json(json);
  if (!body) {
    return std::unexpected(body.error().message);
  }
  if (!body->is_object()) {
    return std::unexpected("the body must be a JSON object");
  }
  std::size_t next = 0;
  for (auto it = body->begin(); it != body->end(); ++it) {
    const auto at = std::ranges::find(kMembers, it.key());
    if (at == kMembers.end()) {
      return std::unexpected("unknown member \"" + it.key() + "\"");
    }
    const auto index = static_cast<std::size_t>(at - kMembers.begin());
    // next is one past the last position seen, so gaps pass but steps back and repeats do not:
    // "text" (1) makes it 2, "tone" (3) may follow, and a second "text" then fails as 1 < 4.
    if (index < next) {
      return std::unexpected("member \"" + it.key() + "\" out of order");
    }
    next = index + 1;
    if (auto fault = member_fault(it.key(), it.value())) {
      return std::unexpected(std::move(*fault));
    }
  }
  for (const auto key : kRequired) {
    if (!body->contains(std::string(key))) {
      return std::unexpected("missing member \"" + std::string(key) + "\"");
    }
  }
  AiBody ai;
  // The body is const, and a const lookup of an absent member is undefined, so the required check
  // must come first.
  ai.session_id = (*body)["sessionId"].get<std::string>();
  ai.text = optional_text(*body, "text");
  ai.instruction = optional_text(*body, "instruction");
  ai.selection = optional_text(*body, "selection");
  ai.terms = (*body)["terms"].get<std::vector<std::string>>();
  return ai;
}

}  // namespace brisel::devservice
