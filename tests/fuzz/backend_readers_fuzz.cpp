// Fuzz target of the readers of what the service and the account file send us: the error
// record, the user summary, the dictation grant, the usage answer, the AI answer, the token and
// account answers, secrets.json and the expiry of an access token. The first byte picks the
// reader; none of them may crash, hang or leak on any input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/token_expiry.hpp"
#include "backend/answers.hpp"
#include "backend/error.hpp"
#include "state/account_json.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  using namespace brisel;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 9) {
    case 0: {
      const backend::ErrorBody body = backend::read_error_body(text);
      static_cast<void>(backend::error_body_message(body));
      static_cast<void>(backend::backend_error_from_response(429, body));
      break;
    }
    case 1:
      if (auto document = support::parse_json(text)) {
        static_cast<void>(state::read_user_summary(*document));
      }
      break;
    case 2:
      static_cast<void>(backend::read_dictation_grant(text));
      break;
    case 3:
      static_cast<void>(backend::read_finish_response(text));
      break;
    case 4:
      static_cast<void>(backend::read_ai_response(text));
      break;
    case 5:
      static_cast<void>(backend::read_token_response(text));
      break;
    case 6:
      static_cast<void>(backend::read_me_response(text));
      break;
    case 7:
      if (auto secrets = state::read_secrets(text); secrets && secrets->user) {
        // What is read must write back and read again the same.
        const auto again = state::read_secrets(state::write_secrets_json(secrets->user));
        if (!again || !again->user) {
          __builtin_trap();
        }
      }
      break;
    default:
      if (const auto expiry = auth::token_expiry(text)) {
        static_cast<void>(auth::needs_renewal(*expiry, 1'700'000'000));
      }
      break;
  }
  return 0;
}
