/*
 * Parses the first frame of a stream as JSON, lets it through only in one exact shape, and hands
 * back the model, the sample rate and the translation target. Each checker returns a Check, empty
 * on success or holding the text of a fault. check_configuration keeps the current result in
 * `checked` and runs a further check only while that holds, so the first fault is the one
 * reported. The reads at its end rely on these checks having passed.
 */
#include "speech/config_check.hpp"

#include <set>

namespace brisel::devservice::speech {
namespace {

using support::Json;
using Check = std::expected<void, std::string>;

Check fail(std::string text) { return std::unexpected(std::move(text)); }

// Member names must be unique (the reader already refuses duplicates) and strictly ascending.
Check check_members(const Json& object, std::string_view where,
                    const std::set<std::string, std::less<>>& allowed) {
  const std::string* previous = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!allowed.contains(it.key())) {
      return fail("unknown member \"" + it.key() + "\" in " + std::string(where));
    }
    // Strictly less, byte by byte: "context" after "model" is refused because "model" < "context"
    // is false, and an equal name would fail the same way.
    if (previous && !(*previous < it.key())) {
      return fail("member \"" + it.key() + "\" out of order in " + std::string(where));
    }
    previous = &it.key();
  }
  return {};
}

Check require(const Json& object, std::string_view member, const Json& expected) {
  const auto found = object.find(member);
  if (found == object.end()) return fail("missing \"" + std::string(member) + "\"");
  // Json compares numbers across kinds, so 500.0 equals 500; asking for an integer first refuses
  // it. Numbers cannot go by type() as other values do, since the parser stores 500 as unsigned
  // while the literal in the code is signed.
  const bool same_kind =
      expected.is_number() ? found->is_number_integer() : found->type() == expected.type();
  if (!same_kind || *found != expected) {
    return fail("\"" + std::string(member) + "\" must be " + expected.dump());
  }
  return {};
}

Check non_empty_strings(const Json& value, std::string_view member) {
  if (!value.is_array() || value.empty()) {
    return fail("\"" + std::string(member) + "\" must be a non-empty array");
  }
  for (const Json& element : value) {
    if (!element.is_string()) return fail("\"" + std::string(member) + "\" must hold strings");
  }
  return {};
}

Check check_general(const Json& general) {
  if (!general.is_array() || general.empty()) return fail("\"general\" must be a non-empty array");
  for (const Json& pair : general) {
    // Names are distinct and only two are allowed, so a pair lacking "value" already fails on its
    // size or on an unknown member.
    if (!pair.is_object() || pair.size() != 2) return fail("a context pair must be an object");
    if (auto members = check_members(pair, "a context pair", {"key", "value"}); !members) {
      return members;
    }
    // contains() has to come before [], which on a const Json requires the member to exist.
    if (!pair.contains("key") || !pair["key"].is_string() || !pair.contains("value") ||
        !pair["value"].is_string()) {
      return fail("a context pair needs string \"key\" and \"value\"");
    }
  }
  return {};
}

// Empty objects and unknown names are refused, so at least one of "general" and "terms" is
// present; either may be missing.
Check check_context(const Json& context) {
  if (!context.is_object() || context.empty())
    return fail("\"context\" must be a non-empty object");
  if (auto members = check_members(context, "context", {"general", "terms"}); !members) {
    return members;
  }
  if (context.contains("general")) {
    if (auto general = check_general(context["general"]); !general) return general;
  }
  if (context.contains("terms")) {
    return non_empty_strings(context["terms"], "terms");
  }
  return {};
}

Check check_translation(const Json& translation) {
  if (!translation.is_object()) return fail("\"translation\" must be an object");
  if (auto members = check_members(translation, "translation", {"target_language", "type"});
      !members) {
    return members;
  }
  if (!translation.contains("target_language") || !translation["target_language"].is_string()) {
    return fail("\"target_language\" must be a string");
  }
  return require(translation, "type", "one_way");
}

}  // namespace

std::expected<StreamSettings, std::string> check_configuration(std::string_view text) {
  const auto document = support::parse_json(text);
  if (!document) return std::unexpected("configuration is not JSON: " + document.error().message);
  const Json& message = *document;
  if (!message.is_object()) return std::unexpected("configuration must be an object");
  // Of these ten, "context", "language_hints" and "translation" may be left out; the checks below
  // require the other seven.
  const std::set<std::string, std::less<>> allowed = {"audio_format",
                                                      "context",
                                                      "enable_endpoint_detection",
                                                      "enable_language_identification",
                                                      "language_hints",
                                                      "max_endpoint_delay_ms",
                                                      "model",
                                                      "num_channels",
                                                      "sample_rate",
                                                      "translation"};
  Check checked = check_members(message, "the configuration", allowed);
  const std::pair<const char*, Json> fixed[] = {{"audio_format", "pcm_s16le"},
                                                {"enable_endpoint_detection", true},
                                                {"enable_language_identification", true},
                                                {"max_endpoint_delay_ms", 500},
                                                {"num_channels", 1}};
  for (const auto& [member, value] : fixed) {
    if (checked) checked = require(message, member, value);
  }
  if (checked && message.contains("context")) checked = check_context(message["context"]);
  if (checked && message.contains("language_hints")) {
    checked = non_empty_strings(message["language_hints"], "language_hints");
  }
  if (checked && message.contains("translation")) {
    checked = check_translation(message["translation"]);
  }
  if (!checked) return std::unexpected(checked.error());
  // Runs after the optional parts, so a message with a faulty context and no model reports the
  // context.
  if (!message.contains("model") || !message["model"].is_string() ||
      message["model"].get<std::string>().empty()) {
    return std::unexpected("\"model\" must be a non-empty string");
  }
  // The parser stores an integer as unsigned only when it has no minus sign, so -1 and 16000.0
  // both fail the kind test. The upper bound is the largest 32-bit value: 4294967295 passes and
  // 4294967296 does not, which keeps the cast below from cutting bits off.
  if (!message.contains("sample_rate") || !message["sample_rate"].is_number_unsigned() ||
      message["sample_rate"].get<std::uint64_t>() == 0 ||
      message["sample_rate"].get<std::uint64_t>() > 0xffffffffULL) {
    return std::unexpected("\"sample_rate\" must be a positive integer");
  }
  std::optional<std::string> target;
  // check_translation has already proved the target a string; otherwise get would throw instead of
  // returning an error.
  if (message.contains("translation")) {
    target = message["translation"]["target_language"].get<std::string>();
  }
  return StreamSettings{message["model"].get<std::string>(),
                        static_cast<std::uint32_t>(message["sample_rate"].get<std::uint64_t>()),
                        std::move(target)};
}

}  // namespace brisel::devservice::speech
