#pragma once

#include <optional>
#include <string>

namespace brisel::state {

// The signed-in user as the service reports it. Members in the order they are written.
struct UserSummary {
  std::string userId;
  std::optional<std::string> email;
  std::optional<std::string> userName;
  std::optional<std::string> phoneNumber;
  double credit = 0;
  double reservedCredit = 0;
  std::optional<std::string> plan;
  bool operator==(const UserSummary&) const = default;
};

// The account held in memory: signed in exactly while a token is held. A token may be held
// without a user.
struct AuthState {
  std::optional<std::string> access_token;
  std::optional<UserSummary> user;
  bool operator==(const AuthState&) const = default;
};

}  // namespace brisel::state
