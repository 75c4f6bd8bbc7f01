// Fuzz target of the sign-in's loopback callback: whatever arrives on the listener is read as a
// request and answered. No input may crash, hang or leak; every answer is one of the table's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/callback_request.hpp"
#include "auth/loopback_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisel;
  const std::string_view text(reinterpret_cast<const char*>(data),
                              std::min(size, auth::kCallbackBufferBytes));
  const auth::CallbackAnswer answer =
      auth::answer_callback(text, "AAAAbbbbCCCCddddEEEEffffGGGGhh-_");
  if (answer.status != 200 && answer.status != 400 && answer.status != 404) std::abort();
  static_cast<void>(auth::decode_form(text));
  return 0;
}
