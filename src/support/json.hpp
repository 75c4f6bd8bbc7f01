#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brisel::support {

// JSON values keep their members in document order, so that what is read can be written back
// in the same order and records are written in their declared order.
using Json = nlohmann::ordered_json;

struct JsonError {
  std::string message;
};

// Reads exactly one JSON document: white space may surround it, nothing else (not even a byte
// order mark) may precede or follow it.
// A key that occurs twice in one object makes the document unreadable. Integers stay integers
// (signed or unsigned); a number with a fraction or exponent is a float. Strings must be UTF-8.
std::expected<Json, JsonError> parse_json(std::string_view text);

// Pretty form: two-space indentation, ": " between key and value, "[]" and "{}" for empty
// containers, no final newline. Strings escape only '"', '\\' and U+0000-U+001F (\b \t \n \f \r,
// else \u00xx in lower case); other characters stay UTF-8. Floats use the shortest form that
// reads back the same and always carry ".0" or an exponent.
std::string write_json_pretty(const Json& value);

// Compact form: the same encodings with no white space between tokens.
std::string write_json_compact(const Json& value);

// A JSON string literal with the escapes above, quotes included.
std::string json_quote(std::string_view text);

// Short names of JSON types for error messages ("a string", "an object" ...).
std::string_view json_type_name(const Json& value);

// The reader's message for a member of the wrong type: "\"key\" must be <expected>, not <type>".
std::string json_member_error(std::string_view key, std::string_view expected, const Json& value);

// The text as a JSON string, or null when there is none.
Json json_text_or_null(const std::optional<std::string>& text);

}  // namespace brisel::support
