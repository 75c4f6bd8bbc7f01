#pragma once

#include <optional>
#include <string>

namespace brisel::state {

// The signed-in user as the service last reported it. Members in the order they are written.
struct UserSummary {
  std::string userId;
  std::optional<std::string> email;
  std::optional<std::string> userName;
  std::optional<std::string> phoneNumber;
  double credit = 0.0;
  double reservedCredit = 0.0;
  std::optional<std::string> plan;

  friend bool operator==(const UserSummary&, const UserSummary&) = default;
};

// The account held in memory. Holding an access token is what being signed in means; a token
// may be held without a user.
struct AuthState {
  std::optional<std::string> access_token;
  std::optional<UserSummary> user;

  friend bool operator==(const AuthState&, const AuthState&) = default;
};

}  // namespace brisel::state
