#pragma once

#include <string>
#include <variant>

#include "state/dictation_kinds.hpp"

namespace brisel::backend {

// The kinds of `SessionError`, in their order. Blocked and Failed carry text that is already
// localized.
struct NeedsSignIn {};
struct Blocked {
  std::string text;
};
struct Cancelled {};
struct Failed {
  std::string text;
};
using SessionError = std::variant<NeedsSignIn, Blocked, Cancelled, Failed>;

// The localized "error.needsSignIn" text, the carried text, or the plain word "Cancelled".
std::string dictation_error_message(const SessionError& error);

// What the service calls after the speech stream need.
struct AiSession {
  std::string base_url;
  std::string access_token;  // the token that obtained the dictation grant
  std::string session_id;

  friend bool operator==(const AiSession&, const AiSession&) = default;
};

}  // namespace brisel::backend
