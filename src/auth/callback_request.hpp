#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brisel::auth {

// The request head is read into this many bytes at most; nothing beyond is read.
inline constexpr std::size_t kCallbackBufferBytes = 8192;

// Whether the bytes received so far are a whole request head (they hold CR LF CR LF).
bool request_head_complete(std::string_view received);

// The request target of the received bytes: the second white-space-separated piece of the
// request line, or "/" when there is none. Invalid UTF-8 is replaced first.
std::string request_target(std::string_view received);

// What the loopback listener answers to one request, and what the sign-in does next.
struct CallbackAnswer {
  enum class Next {
    keep_waiting,  // a stray, malformed or forged request
    cancelled,     // "error" was "access_denied"
    failed,        // another "error"; `value` holds it
    code,          // the sign-in code arrived; `value` holds it
  };
  int status = 0;
  std::string body;
  Next next = Next::keep_waiting;
  std::string value;
};

// Answers one received request for the sign-in with this state. The pages are in the current
// UI language. The state is compared in constant time.
CallbackAnswer answer_callback(std::string_view received, std::string_view expected_state);

}  // namespace brisel::auth
