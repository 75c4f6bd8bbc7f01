/*
 * Converts between the service's JSON and the program's records. Each reader first makes sure that
 * the body is a JSON object, then takes the fields one by one and stops at the first fault, whose
 * description is returned in place of the record. The small helpers carry the rules for required
 * and optional values, and the record name passed to them serves the error texts alone. The
 * writers go the other way and cannot report a failure.
 */
#include "backend/answers.hpp"

#include <cmath>

#include "state/account_fields.hpp"
#include "state/account_json.hpp"
#include "support/json.hpp"

namespace brisel::backend {
namespace {

namespace fields = state::fields;
using support::Json;

// The shared first step of the readers. A parse failure returns the parser's own message; valid
// JSON of another kind, such as an array, is described using the record's name.
std::expected<Json, std::string> object_document(std::string_view body, std::string_view record) {
  auto document = support::parse_json(body);
  if (!document) {
    return std::unexpected(document.error().message);
  }
  if (!document->is_object()) {
    return std::unexpected(fields::not_an_object(record, *document));
  }
  return std::move(*document);
}

// An absent key and a value of the wrong type give different descriptions. An empty string is
// accepted, since the type is tested and not the content.
std::expected<std::string, std::string> required_text(const Json& object, std::string_view record,
                                                      std::string_view key) {
  const auto* value = fields::member(object, key);
  if (value == nullptr) {
    return std::unexpected(fields::missing_field(record, key));
  }
  if (!value->is_string()) {
    return std::unexpected(fields::invalid_type(record, key, "a string", *value));
  }
  return value->get<std::string>();
}

std::expected<state::UserSummary, std::string> required_user(const Json& object,
                                                             std::string_view record) {
  const auto* value = fields::member(object, "user");
  if (value == nullptr) {
    return std::unexpected(fields::missing_field(record, "user"));
  }
  // The nested object is checked by the account reader, and its error text is passed on as it is.
  return state::read_user_summary(*value);
}

// A number that may be absent (none); null counts as absent.
std::expected<std::optional<double>, std::string> optional_number(const Json& object,
                                                                  std::string_view record,
                                                                  std::string_view key) {
  const auto* value = fields::member(object, key);
  if (value == nullptr || value->is_null()) {
    return std::nullopt;
  }
  if (!value->is_number()) {
    return std::unexpected(fields::invalid_type(record, key, "a number", *value));
  }
  return value->get<double>();
}

}  // namespace

std::expected<DictationGrant, std::string> read_dictation_grant(std::string_view body) {
  constexpr std::string_view record = "DictationGrant";
  auto document = object_document(body, record);
  if (!document) {
    return std::unexpected(document.error());
  }
  DictationGrant grant;
  // Pairs each key with the field it fills. The order decides which fault is reported when several
  // keys are bad: with both "apiKey" and "model" missing, the description names "apiKey". A
  // half-filled grant is never returned.
  for (auto [key, field] :
       {std::pair{"sessionId", &grant.sessionId}, std::pair{"apiKey", &grant.apiKey},
        std::pair{"websocketUrl", &grant.websocketUrl}, std::pair{"model", &grant.model}}) {
    auto text = required_text(*document, record, key);
    if (!text) {
      return std::unexpected(text.error());
    }
    *field = std::move(*text);
  }
  const auto* seconds = fields::member(*document, "maxSessionSeconds");
  if (seconds == nullptr) {
    return std::unexpected(fields::missing_field(record, "maxSessionSeconds"));
  }
  // The strict reader keeps integers apart from numbers written with a fraction or exponent,
  // and reads every non-negative integer as unsigned.
  if (!seconds->is_number_unsigned()) {
    return std::unexpected(
        fields::invalid_type(record, "maxSessionSeconds", "an unsigned integer", *seconds));
  }
  grant.maxSessionSeconds = seconds->get<std::uint64_t>();
  return grant;
}

std::expected<FinishResponse, std::string> read_finish_response(std::string_view body) {
  constexpr std::string_view record = "FinishResponse";
  auto document = object_document(body, record);
  if (!document) {
    return std::unexpected(document.error());
  }
  FinishResponse answer;
  // When the key is absent the default of 0.0 stays. Unlike the two credits below, there is no
  // allowance for null here, so a null value fails the number test.
  if (const auto* charged = fields::member(*document, "chargedCredits")) {
    if (!charged->is_number()) {
      return std::unexpected(fields::invalid_type(record, "chargedCredits", "a number", *charged));
    }
    answer.chargedCredits = charged->get<double>();
  }
  // The result has two layers: the outer one tells whether the value was readable, the inner one
  // whether there was a number. An absent credit is thus a success holding none, and must not be
  // turned into 0.
  auto credit = optional_number(*document, record, "credit");
  if (!credit) {
    return std::unexpected(credit.error());
  }
  auto reserved = optional_number(*document, record, "reservedCredit");
  if (!reserved) {
    return std::unexpected(reserved.error());
  }
  answer.credit = *credit;
  answer.reservedCredit = *reserved;
  return answer;
}

std::expected<AiResponse, std::string> read_ai_response(std::string_view body) {
  constexpr std::string_view record = "AiResponse";
  auto document = object_document(body, record);
  if (!document) {
    return std::unexpected(document.error());
  }
  auto text = required_text(*document, record, "text");
  if (!text) {
    return std::unexpected(text.error());
  }
  return AiResponse{std::move(*text)};
}

std::expected<TokenResponse, std::string> read_token_response(std::string_view body) {
  constexpr std::string_view record = "TokenResponse";
  auto document = object_document(body, record);
  if (!document) {
    return std::unexpected(document.error());
  }
  auto token = required_text(*document, record, "accessToken");
  if (!token) {
    return std::unexpected(token.error());
  }
  auto user = required_user(*document, record);
  if (!user) {
    return std::unexpected(user.error());
  }
  return TokenResponse{std::move(*token), std::move(*user)};
}

std::expected<MeResponse, std::string> read_me_response(std::string_view body) {
  constexpr std::string_view record = "MeResponse";
  auto document = object_document(body, record);
  if (!document) {
    return std::unexpected(document.error());
  }
  auto user = required_user(*document, record);
  if (!user) {
    return std::unexpected(user.error());
  }
  return MeResponse{std::move(*user)};
}

// The assignments follow the field order of AiRequest, which is the key order the header promises;
// a new field belongs at its matching place.
std::string write_ai_request_json(const AiRequest& request) {
  Json object = Json::object();
  object["sessionId"] = request.sessionId;
  // Tests for presence, not for content: a field set to the empty string is still written as "".
  const auto optional = [&object](const char* key, const std::optional<std::string>& value) {
    if (value) {
      object[key] = *value;
    }
  };
  optional("text", request.text);
  optional("level", request.level);
  optional("tone", request.tone);
  optional("instruction", request.instruction);
  optional("selection", request.selection);
  optional("appName", request.appName);
  // These three are written in every request, so empty lists appear as [] and are not left out.
  object["appCategory"] = request.appCategory;
  object["languages"] = request.languages;
  object["terms"] = request.terms;
  return support::write_json_compact(object);
}

std::string write_usage_report_json(double audio_seconds) {
  // For example, 2.375 becomes 237.5, rounds to 238 and is written as 2.38.
  const double rounded = std::round(audio_seconds * 100.0) / 100.0;
  Json object = Json::object();
  // The test is on the rounded value, because the multiplication can overflow: 1e307 is finite,
  // but times 100 it is infinite and gives null.
  object["audioSeconds"] = std::isfinite(rounded) ? Json(rounded) : Json(nullptr);
  return support::write_json_compact(object);
}

}  // namespace brisel::backend
