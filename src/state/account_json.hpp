#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "state/auth_state.hpp"
#include "support/json.hpp"

namespace brisel::state {

// The root of secrets.json. The access token is read from old files only; it is always written
// as null, the token itself living in the credential store.
struct Secrets {
  std::optional<std::string> accessToken;
  std::optional<UserSummary> user;
};

// Reads a user object leniently: unknown keys are skipped, absent texts are none, absent credit
// is 0. A known key of another type (or a null userId or credit) makes it unreadable; the error
// names the record as "struct UserSummary".
std::expected<UserSummary, std::string> read_user_summary(const support::Json& value);

// Reads the text of secrets.json. Anything unreadable is an error.
std::expected<Secrets, std::string> read_secrets(std::string_view text);

// The user object with all seven keys in declared order; absent texts and non-finite numbers
// are written as null.
support::Json user_summary_json(const UserSummary& user);

// The exact bytes of secrets.json: pretty JSON, "accessToken" null, the user or null.
std::string write_secrets_json(const std::optional<UserSummary>& user);

}  // namespace brisel::state
