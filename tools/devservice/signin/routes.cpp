// The web site's sign-in page as a module of the development service. GET /desktop-auth checks
// the program's port, state and challenge and shows who will be signed in with one button; its
// form posts the state and a one-time nonce back to /desktop-auth, which registers a fresh code
// for the challenge with the token exchange and sends the browser to the program's loopback
// callback, and nowhere else. POST /__control/signin chooses what the following sign-ins answer
// instead (see the README).
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "control_routes.hpp"
#include "page.hpp"
#include "pending.hpp"
#include "query.hpp"
#include "router.hpp"
#include "service_state.hpp"
#include "tokens.hpp"

namespace brisel::devservice::signin {
namespace {

// The pages shown and not yet confirmed, and what the following sign-ins answer: a code, or
// the callback's "error" with this value.
struct SignInSite {
  std::mutex mutex;
  PendingSignIns pending;
  std::optional<std::string> error;
  std::uint64_t serial = 0;
};

using Values = std::map<std::string, std::string, std::less<>>;

Reply text_reply(http::status status, std::string text) {
  Response response{status, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(text);
  response.prepare_payload();
  return Reply{std::move(response)};
}

// A page that loads nothing, cannot be framed and tells nobody where it came from; its form may
// go only where `form_action` allows.
Reply page_reply(http::status status, std::string page, std::string_view form_action) {
  Response response{status, 11};
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.set("Content-Security-Policy",
               "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
               "frame-ancestors 'none'; form-action " +
                   std::string(form_action));
  response.set("X-Frame-Options", "DENY");
  response.set("Referrer-Policy", "no-referrer");
  response.body() = std::move(page);
  response.prepare_payload();
  return Reply{std::move(response)};
}

Reply problem_reply(std::string_view title, std::string_view message) {
  return page_reply(http::status::bad_request, problem_page(title, message), "'none'");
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

std::string value_of(const Values& values, std::string_view name) {
  const auto found = values.find(name);
  return found == values.end() ? std::string() : found->second;
}

// GET /desktop-auth: the program's three values checked, then the page with one button.
Reply sign_in_page(SignInSite& site, ServiceState& state, const Request& request) {
  const auto values = query_values(request.target());
  SignInRequest asked{value_of(values, "port"), value_of(values, "state"),
                      value_of(values, "challenge")};
  if (!is_port(asked.port)) return text_reply(http::status::bad_request, "port must be 1-65535");
  if (!is_token_text(asked.state, 32)) {
    return text_reply(http::status::bad_request, "state must be 32 URL-safe base64 characters");
  }
  if (!is_token_text(asked.challenge, 43)) {
    return text_reply(http::status::bad_request, "challenge must be 43 URL-safe base64 characters");
  }
  const std::string port = asked.port;
  const std::string program_state = asked.state;
  Json user;
  {
    std::lock_guard lock(state.mutex);
    user = state.user;
  }
  std::string nonce;
  {
    std::lock_guard lock(site.mutex);
    nonce = site.pending.issue(std::move(asked), PendingSignIns::Clock::now());
  }
  // The form posts here, and the answer sends the browser on to the program's callback.
  return page_reply(http::status::ok, confirm_page(user, program_state, nonce),
                    "'self' http://127.0.0.1:" + port);
}

// The callback's query for a confirmed sign-in: a fresh code for its challenge, or the chosen
// error; the program's state last, as it was given.
std::string callback_query(SignInSite& site, ServiceState& state, const SignInRequest& signing) {
  std::string query;
  if (site.error) {
    query = "error=" + url_escape(*site.error);
  } else {
    const std::string code = "dev-code-" + std::to_string(++site.serial) + "-" +
                             sha256_base64url(signing.challenge + signing.state).substr(0, 16);
    std::lock_guard state_lock(state.mutex);
    state.codes[code] = signing.challenge;
    query = "code=" + url_escape(code);
  }
  return query + "&state=" + url_escape(signing.state);
}

// POST /desktop-auth, the button: the form's nonce must be one this service issued and not yet
// used, and its state the one the program gave with it. The browser then goes to the program's
// loopback callback on the port the program gave; no value of the form names another place.
Reply confirm(SignInSite& site, ServiceState& state, const Request& request) {
  const auto form = query_values("?" + request.body());
  const std::string nonce = value_of(form, "nonce");
  std::lock_guard lock(site.mutex);
  const auto signing = site.pending.take(nonce, PendingSignIns::Clock::now());
  if (!signing) {
    return problem_reply("This sign-in page has expired",
                         "It was used already, is too old or was not made by this service. "
                         "Start the sign-in again from Parlwise Brisel.");
  }
  if (value_of(form, "state") != signing->state) {
    return problem_reply("Sign-in failed",
                         "This page does not belong to the sign-in Parlwise Brisel started. "
                         "Start the sign-in again from Parlwise Brisel.");
  }
  Reply reply = text_reply(http::status::see_other, "Back to Parlwise Brisel");
  reply.response.set(http::field::location, "http://127.0.0.1:" + signing->port + "/callback?" +
                                                callback_query(site, state, *signing));
  reply.response.set(http::field::cache_control, "no-store");
  reply.response.set("Referrer-Policy", "no-referrer");
  return reply;
}

// {"error": "access_denied"} makes the following sign-ins come back with that error;
// {"error": null} or {} brings codes back.
Reply choose(SignInSite& site, const Request& request) {
  const auto body = Json::parse(request.body(), nullptr, false);
  if (!body.is_object() ||
      (body.contains("error") && !body["error"].is_null() && !body["error"].is_string())) {
    return json_reply(http::status::bad_request,
                      Json{{"error", "expected {\"error\": string or null}"}}.dump());
  }
  std::lock_guard lock(site.mutex);
  site.error.reset();
  if (body.contains("error") && body["error"].is_string())
    site.error = body["error"].get<std::string>();
  return json_reply(http::status::ok, "{}");
}

}  // namespace

void register_routes(Router& router, ServiceState& state) {
  auto site = std::make_shared<SignInSite>();
  router.add(http::verb::get, "/desktop-auth", "signInPage",
             [site, &state](const Request& request, const PathParams&) {
               return sign_in_page(*site, state, request);
             });
  router.add(http::verb::post, "/desktop-auth", "signInConfirm",
             [site, &state](const Request& request, const PathParams&) {
               return confirm(*site, state, request);
             });
  router.add(http::verb::post, "/__control/signin", std::string(kControlRoute),
             [site](const Request& request, const PathParams&) { return choose(*site, request); });
}

}  // namespace brisel::devservice::signin
