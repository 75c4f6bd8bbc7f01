#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace brisel::backend {

// What a dictation produces.
enum class DictationTask : std::uint8_t { dictate = 0, translate = 1, command = 2 };

// "dictate", "translate" or "command", as the overlay and the history write it.
std::string_view dictation_task_name(DictationTask task);

// The task of a running dictation, shared so that a modifier pressed while recording can
// change it.
using SharedDictationTask = std::shared_ptr<std::atomic<DictationTask>>;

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
