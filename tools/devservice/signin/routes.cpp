// The web site's sign-in page as a module of the development service. GET /desktop-auth checks
// the program's port, state and challenge, registers a fresh code for that challenge with the
// token exchange and redirects the browser to the program's loopback callback. POST
// /__control/signin chooses what the following sign-ins answer instead (see the README).
#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

#include "control_routes.hpp"
#include "query.hpp"
#include "router.hpp"
#include "service_state.hpp"
#include "tokens.hpp"

namespace brisel::devservice::signin {
namespace {

// What the following sign-ins answer: a code, or the callback's "error" with this value.
struct SignInChoice {
  std::mutex mutex;
  std::optional<std::string> error;
  std::uint64_t serial = 0;
};

Reply text_reply(http::status status, std::string text) {
  Response response{status, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(text);
  response.prepare_payload();
  return Reply{std::move(response)};
}

bool is_token_text(std::string_view text, std::size_t length) {
  return text.size() == length && std::ranges::all_of(text, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
         });
}

bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5 ||
      !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int value = std::stoi(std::string(text));
  return value >= 1 && value <= 65535;
}

std::string value_of(const std::map<std::string, std::string, std::less<>>& values,
                     std::string_view name) {
  const auto found = values.find(name);
  return found == values.end() ? std::string() : found->second;
}

Reply sign_in_page(SignInChoice& choice, ServiceState& state, const Request& request) {
  const auto values = query_values(request.target());
  const std::string port = value_of(values, "port");
  const std::string program_state = value_of(values, "state");
  const std::string challenge = value_of(values, "challenge");
  if (!is_port(port)) return text_reply(http::status::bad_request, "port must be 1-65535");
  if (!is_token_text(program_state, 32)) {
    return text_reply(http::status::bad_request, "state must be 32 URL-safe base64 characters");
  }
  if (!is_token_text(challenge, 43)) {
    return text_reply(http::status::bad_request, "challenge must be 43 URL-safe base64 characters");
  }
  std::string location = "http://127.0.0.1:" + port + "/callback?";
  {
    std::lock_guard lock(choice.mutex);
    if (choice.error) {
      location += "error=" + url_escape(*choice.error);
    } else {
      const std::string code = "dev-code-" + std::to_string(++choice.serial) + "-" +
                               sha256_base64url(challenge + program_state).substr(0, 16);
      std::lock_guard state_lock(state.mutex);
      state.codes[code] = challenge;
      location += "code=" + url_escape(code);
    }
  }
  location += "&state=" + url_escape(program_state);
  Reply reply = text_reply(http::status::found, "Back to the program");
  reply.response.set(http::field::location, location);
  reply.response.set(http::field::cache_control, "no-store");
  return reply;
}

// {"error": "access_denied"} makes the following sign-ins come back with that error;
// {"error": null} or {} brings codes back.
Reply choose(SignInChoice& choice, const Request& request) {
  const auto body = Json::parse(request.body(), nullptr, false);
  if (!body.is_object() ||
      (body.contains("error") && !body["error"].is_null() && !body["error"].is_string())) {
    return json_reply(http::status::bad_request,
                      Json{{"error", "expected {\"error\": string or null}"}}.dump());
  }
  std::lock_guard lock(choice.mutex);
  choice.error.reset();
  if (body.contains("error") && body["error"].is_string())
    choice.error = body["error"].get<std::string>();
  return json_reply(http::status::ok, "{}");
}

}  // namespace

void register_routes(Router& router, ServiceState& state) {
  auto choice = std::make_shared<SignInChoice>();
  router.add(http::verb::get, "/desktop-auth", "signInPage",
             [choice, &state](const Request& request, const PathParams&) {
               return sign_in_page(*choice, state, request);
             });
  router.add(
      http::verb::post, "/__control/signin", std::string(kControlRoute),
      [choice](const Request& request, const PathParams&) { return choose(*choice, request); });
}

}  // namespace brisel::devservice::signin
