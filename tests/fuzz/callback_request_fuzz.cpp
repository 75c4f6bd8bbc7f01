// Fuzz target of the sign-in's loopback callback: whatever arrives on the listener is read as a
// request and answered. No input may crash, hang or leak; every answer is one of the table's,
// and the sign-in goes on (with a code or an error) only for a request whose "state" is exactly
// the sign-in's: not a prefix of it, not one character off, not longer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/callback_request.hpp"
#include "auth/loopback_url.hpp"

namespace {

constexpr std::string_view kState = "AAAAbbbbCCCCddddEEEEffffGGGGhh-_";

// The request's own "state" and "code", read the long way round.
std::optional<std::string> query_value(std::string_view request, std::string_view name) {
  using namespace brisel::auth;
  const auto url = parse_loopback_target(request_target(request));
  if (!url) return std::nullopt;
  return last_form_value(decode_form(url->query), name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisel;
  const std::string_view text(reinterpret_cast<const char*>(data),
                              std::min(size, auth::kCallbackBufferBytes));
  const auth::CallbackAnswer answer = auth::answer_callback(text, kState);
  if (answer.status != 200 && answer.status != 400 && answer.status != 404) std::abort();
  if (answer.next != auth::CallbackAnswer::Next::keep_waiting) {
    const auto state = query_value(text, "state");
    if (!state || *state != kState || answer.status != 200) std::abort();
  }
  if (answer.next == auth::CallbackAnswer::Next::code &&
      query_value(text, "code") != answer.value) {
    std::abort();
  }
  static_cast<void>(auth::decode_form(text));
  return 0;
}
