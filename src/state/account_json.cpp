/*
 * Converts the account record to and from the JSON of secrets.json, and reads the user object on
 * its own as well. Reading goes through small typed helpers that return either a value or a
 * message naming the record and the key, and the first such message ends the whole read. Writing
 * is the mirror image, except that the access token is only ever read: write_secrets_json takes
 * just the user and has no token to write.
 */
#include "state/account_json.hpp"

#include <cmath>

#include "state/account_fields.hpp"

namespace brisel::state {
namespace {

constexpr std::string_view kUser = "UserSummary";
constexpr std::string_view kSecrets = "Secrets";

// An optional text: a string, or null/absent for none.
std::expected<std::optional<std::string>, std::string> optional_text(const support::Json& object,
                                                                     std::string_view record,
                                                                     std::string_view key) {
  // Absent and null are treated alike here, unlike in number_or_zero, where null is a type error.
  const auto* value = fields::member(object, key);
  if (value == nullptr || value->is_null()) {
    return std::nullopt;
  }
  if (!value->is_string()) {
    return std::unexpected(fields::invalid_type(record, key, "a string", *value));
  }
  return value->get<std::string>();
}

// Only absence gives 0; any value that is present must be a number. The record name is fixed
// because just the user object has numbers.
std::expected<double, std::string> number_or_zero(const support::Json& object,
                                                  std::string_view key) {
  const auto* value = fields::member(object, key);
  if (value == nullptr) {
    return 0.0;
  }
  if (!value->is_number()) {
    return std::unexpected(fields::invalid_type(kUser, key, "a number", *value));
  }
  return value->get<double>();
}

// JSON has no notation for NaN or infinity, so null stands in for them.
support::Json number_or_null(double value) {
  return std::isfinite(value) ? support::Json(value) : support::Json(nullptr);
}

}  // namespace

std::expected<UserSummary, std::string> read_user_summary(const support::Json& value) {
  if (!value.is_object()) {
    return std::unexpected(fields::not_an_object(kUser, value));
  }
  UserSummary user;
  // A missing userId is accepted and leaves the id empty, but null fails the string check because
  // this key does not go through optional_text.
  if (const auto* id = fields::member(value, "userId")) {
    if (!id->is_string()) {
      return std::unexpected(fields::invalid_type(kUser, "userId", "a string", *id));
    }
    user.userId = id->get<std::string>();
  }
  auto email = optional_text(value, kUser, "email");
  auto name = optional_text(value, kUser, "userName");
  auto phone = optional_text(value, kUser, "phoneNumber");
  auto plan = optional_text(value, kUser, "plan");
  auto credit = number_or_zero(value, "credit");
  auto reserved = number_or_zero(value, "reservedCredit");
  // All fields have been read by now, so the order of these checks decides which error is
  // reported: with both a bad email and a bad credit, the message is about the email. Each check
  // must precede the dereference of its value below.
  if (!email) return std::unexpected(email.error());
  if (!name) return std::unexpected(name.error());
  if (!phone) return std::unexpected(phone.error());
  if (!plan) return std::unexpected(plan.error());
  if (!credit) return std::unexpected(credit.error());
  if (!reserved) return std::unexpected(reserved.error());
  user.email = std::move(*email);
  user.userName = std::move(*name);
  user.phoneNumber = std::move(*phone);
  user.credit = *credit;
  user.reservedCredit = *reserved;
  user.plan = std::move(*plan);
  return user;
}

std::expected<Secrets, std::string> read_secrets(std::string_view text) {
  auto document = support::parse_json(text);
  if (!document) {
    return std::unexpected(document.error().message);
  }
  if (!document->is_object()) {
    return std::unexpected(fields::not_an_object(kSecrets, *document));
  }
  Secrets secrets;
  auto token = optional_text(*document, kSecrets, "accessToken");
  if (!token) {
    return std::unexpected(token.error());
  }
  secrets.accessToken = std::move(*token);
  // A null user means none, just like an absent one. A user that is present but unreadable fails
  // the whole record, including a token that was read successfully above.
  if (const auto* user = fields::member(*document, "user"); user != nullptr && !user->is_null()) {
    auto read = read_user_summary(*user);
    if (!read) {
      return std::unexpected(read.error());
    }
    secrets.user = std::move(*read);
  }
  return secrets;
}

// The order of these assignments is the order of the keys in the file, so a new key belongs at its
// declared place.
support::Json user_summary_json(const UserSummary& user) {
  support::Json object = support::Json::object();
  object["userId"] = user.userId;
  object["email"] = support::json_text_or_null(user.email);
  object["userName"] = support::json_text_or_null(user.userName);
  object["phoneNumber"] = support::json_text_or_null(user.phoneNumber);
  object["credit"] = number_or_null(user.credit);
  object["reservedCredit"] = number_or_null(user.reservedCredit);
  object["plan"] = support::json_text_or_null(user.plan);
  return object;
}

std::string write_secrets_json(const std::optional<UserSummary>& user) {
  support::Json root = support::Json::object();
  // Written as an explicit null, which also clears a token left by an older file once that file is
  // rewritten.
  root["accessToken"] = nullptr;
  root["user"] = user ? user_summary_json(*user) : support::Json(nullptr);
  return support::write_json_pretty(root);
}

}  // namespace brisel::state
