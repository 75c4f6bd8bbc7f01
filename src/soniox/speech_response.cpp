/*
 * Reads one JSON message of the speech service into a Response. read_response parses the text and
 * takes the members in a fixed order, using small readers that look up one member, check its type
 * and return either the value or a description of the fault. An absent member and a null one are
 * treated alike and give an empty or false value. The first fault ends the reading, so a caller
 * gets a complete Response or an error, never a partly filled one.
 */
#include "soniox/speech_response.hpp"

#include "support/json.hpp"

namespace brisel::soniox {
namespace {

using support::Json;

std::string wrong_type(std::string_view member, std::string_view expected, const Json& value) {
  return "\"" + std::string(member) + "\" must be " + std::string(expected) + ", not " +
         std::string(support::json_type_name(value));
}

// An optional string member; JSON null reads as absent.
std::expected<std::optional<std::string>, std::string> optional_string(const Json& object,
                                                                       std::string_view member) {
  const auto found = object.find(member);
  if (found == object.end() || found->is_null()) {
    return std::nullopt;
  }
  if (!found->is_string()) {
    return std::unexpected(wrong_type(member, "a string", *found));
  }
  return found->get<std::string>();
}

// Absent reads as false, so a token without "is_final" is not final and a message without
// "finished" does not end the stream.
std::expected<bool, std::string> optional_bool(const Json& object, std::string_view member) {
  const auto found = object.find(member);
  if (found == object.end() || found->is_null()) {
    return false;
  }
  if (!found->is_boolean()) {
    return std::unexpected(wrong_type(member, "a boolean", *found));
  }
  return found->get<bool>();
}

std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const Json& object,
                                                                      std::string_view member) {
  const auto found = object.find(member);
  if (found == object.end() || found->is_null()) {
    return std::nullopt;
  }
  // Tested first because values above the signed 64-bit maximum can be read only this way.
  if (found->is_number_unsigned()) {
    return found->get<std::uint64_t>();
  }
  // A signed value must be known to be non-negative before the cast, which would turn -1 into
  // 18446744073709551615. Negative numbers and fractions such as 1.5 fall through to the error.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::unexpected(wrong_type(member, "an unsigned integer", *found));
}

std::expected<Token, std::string> read_token(const Json& value) {
  if (!value.is_object()) {
    // An array element has no member name of its own, so the fault is reported against "tokens".
    return std::unexpected(wrong_type("tokens", "an array of objects", value));
  }
  auto text = optional_string(value, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  auto is_final = optional_bool(value, "is_final");
  if (!is_final) return std::unexpected(std::move(is_final.error()));
  auto language = optional_string(value, "language");
  if (!language) return std::unexpected(std::move(language.error()));
  auto status = optional_string(value, "translation_status");
  if (!status) return std::unexpected(std::move(status.error()));
  // Each star unwraps an expected already checked above. The optional inside moves on as it is, so
  // an absent text stays distinct from an empty one.
  return Token{std::move(*text), *is_final, std::move(*language), std::move(*status)};
}

// A missing list is an empty one, so a message carrying only "finished" or an error is accepted.
std::expected<std::vector<Token>, std::string> read_tokens(const Json& object) {
  const auto found = object.find("tokens");
  if (found == object.end() || found->is_null()) {
    return std::vector<Token>{};
  }
  if (!found->is_array()) {
    return std::unexpected(wrong_type("tokens", "an array", *found));
  }
  std::vector<Token> tokens;
  tokens.reserve(found->size());
  for (const Json& element : *found) {
    auto token = read_token(element);
    // One bad token fails the whole message, and the tokens read before it are dropped.
    if (!token) {
      return std::unexpected(std::move(token.error()));
    }
    tokens.push_back(std::move(*token));
  }
  return tokens;
}

}  // namespace

std::expected<Response, std::string> read_response(std::string_view text) {
  auto document = support::parse_json(text);
  if (!document) {
    return std::unexpected(std::move(document.error().message));
  }
  if (!document->is_object()) {
    return std::unexpected("the message must be an object, not " +
                           std::string(support::json_type_name(*document)));
  }
  // The order decides which fault is reported: with both "tokens" and "error_code" of the wrong
  // type, only the one in "tokens" is described.
  auto tokens = read_tokens(*document);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  auto finished = optional_bool(*document, "finished");
  if (!finished) return std::unexpected(std::move(finished.error()));
  auto code = optional_u64(*document, "error_code");
  if (!code) return std::unexpected(std::move(code.error()));
  auto type = optional_string(*document, "error_type");
  if (!type) return std::unexpected(std::move(type.error()));
  auto message = optional_string(*document, "error_message");
  if (!message) return std::unexpected(std::move(message.error()));
  return Response{std::move(*tokens), *finished, *code, std::move(*type), std::move(*message)};
}

}  // namespace brisel::soniox
