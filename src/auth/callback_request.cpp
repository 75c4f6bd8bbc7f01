/*
 * Turns the bytes of one loopback request into the page to send back and the next step of the
 * sign-in. answer_callback takes the target from the request line, parses it as a URL and then
 * checks path, state, error and code in that order. Nothing is remembered between requests: the
 * expected state comes in with each call and the verdict leaves in CallbackAnswer.
 */
#include "auth/callback_request.hpp"

#include "auth/loopback_url.hpp"
#include "auth/sign_in_page.hpp"
#include "state/i18n.hpp"
#include "support/unicode_text.hpp"

namespace brisel::auth {
namespace {

// Equal texts, compared without stopping at the first difference so that the time taken does
// not tell a forger how much of the state was right.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// By default the listener keeps waiting, so an error page does not end the sign-in unless the
// caller passes another step.
CallbackAnswer page_answer(int status, std::string_view title_key, std::string_view message_key,
                           CallbackAnswer::Next next = CallbackAnswer::Next::keep_waiting,
                           std::string value = {}) {
  return CallbackAnswer{
      status,
      render_sign_in_page(state::t(title_key), state::t(message_key), state::current_ui_language()),
      next, std::move(value)};
}

}  // namespace

bool request_head_complete(std::string_view received) {
  return received.find("\r\n\r\n") != std::string_view::npos;
}

std::string request_target(std::string_view received) {
  const std::string text = replace_invalid_utf8(received);
  std::string_view line = text;
  if (const auto end = line.find('\n'); end != std::string_view::npos) {
    line = line.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  const auto pieces = support::split_white_space(line);
  // The fallback "/" parses but is not "/callback", so a request line without a target is answered
  // 404.
  return pieces.size() < 2 ? std::string("/") : std::string(pieces[1]);
}

CallbackAnswer answer_callback(std::string_view received, std::string_view expected_state) {
  const auto url = parse_loopback_target(request_target(received));
  if (!url) return CallbackAnswer{400, "Bad request", CallbackAnswer::Next::keep_waiting, {}};
  if (url->path != "/callback")
    return CallbackAnswer{404, "Not found", CallbackAnswer::Next::keep_waiting, {}};
  const auto form = decode_form(url->query);
  const auto state = last_form_value(form, "state");
  // Checked before error and code, so a request without the right state can neither cancel the
  // sign-in nor hand it a code.
  if (!state || !same_secret(*state, expected_state)) {
    return page_answer(400, "auth.failedTitle", "auth.mismatch");
  }
  if (auto error = last_form_value(form, "error")) {
    // Chosen before the text of the error is moved into the answer.
    const auto next =
        *error == "access_denied" ? CallbackAnswer::Next::cancelled : CallbackAnswer::Next::failed;
    return page_answer(200, "auth.cancelledTitle", "auth.closeTab", next, std::move(*error));
  }
  auto code = last_form_value(form, "code");
  if (!code) return page_answer(400, "auth.failedTitle", "auth.missingCode");
  return page_answer(200, "auth.signedInTitle", "auth.signedIn", CallbackAnswer::Next::code,
                     std::move(*code));
}

}  // namespace brisel::auth
