/*
 * Answers the service API: a request passes the caller checks under the state lock, then goes to
 * the function for its route. Granting creates a session id, which the polish, command and finish
 * calls must name; finishing charges the credit that the next grant looks at. Tokens come from the
 * code exchange or a refresh and are demanded by the routes registered with a bearer. Helpers that
 * can refuse a request fill a reply and return nothing, and the endpoint passes that reply on.
 */
#include "api_routes.hpp"

#include <cmath>

#include "ai_body.hpp"
#include "text_rules.hpp"

namespace brisel::devservice {
namespace {

Reply error_reply(http::status status, std::string_view code, std::string_view message) {
  return json_reply(status, Json{{"code", code}, {"message", message}}.dump());
}

Reply ok(const Json& body) { return json_reply(http::status::ok, body.dump()); }

// What every API request must carry: the service key and, unless `bearer` is false, a valid
// token of this service. The user id of the token, or the answer that refuses the request.
struct Caller {
  std::optional<std::string> user_id;
  std::optional<Reply> refusal;
};

// Tests run in a fixed order and the first failure decides the answer: User-Agent gives 400, the
// service key 403, the token 401. A request with both a wrong key and an expired token is
// therefore told about the key.
Caller check_caller(ServiceState& state, const Request& request, bool bearer) {
  const auto agent = request.find(http::field::user_agent);
  if (!state.config.user_agent.empty() &&
      (agent == request.end() || agent->value() != state.config.user_agent)) {
    return {std::nullopt, error_reply(http::status::bad_request, "bad_user_agent",
                                      "User-Agent must be " + state.config.user_agent)};
  }
  const auto key = request.find("x-api-key");
  if (key == request.end() || key->value() != state.config.api_key) {
    return {std::nullopt, error_reply(http::status::forbidden, "invalid_api_key",
                                      "Missing or invalid service key")};
  }
  if (!bearer) {
    return {};
  }
  const auto authorization = request.find(http::field::authorization);
  constexpr std::string_view prefix = "Bearer ";
  if (authorization == request.end() || !authorization->value().starts_with(prefix)) {
    return {std::nullopt,
            error_reply(http::status::unauthorized, "unauthorized", "Missing bearer token")};
  }
  // The prefix test above keeps substr within the value. verify gets the current time from the
  // state, and an empty result covers whatever makes it refuse the token, though the message
  // speaks of expiry.
  auto user =
      state.tokens.verify(authorization->value().substr(prefix.size()), state.now_seconds());
  if (!user) {
    return {std::nullopt,
            error_reply(http::status::unauthorized, "unauthorized", "Sign-in expired")};
  }
  return {std::move(user), std::nullopt};
}

// The JSON object body of a request; none (with the refusal) when it is missing or malformed.
std::optional<Json> object_body(const Request& request, std::optional<Reply>& refusal) {
  // The comparison is exact, so "application/json; charset=utf-8" is refused with 415.
  const auto type = request.find(http::field::content_type);
  if (type == request.end() || type->value() != "application/json") {
    refusal = error_reply(http::status::unsupported_media_type, "bad_request",
                          "Content-Type must be application/json");
    return std::nullopt;
  }
  // With exceptions turned off, broken JSON comes back as a discarded value instead of a throw.
  auto body = Json::parse(request.body(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refusal = error_reply(http::status::bad_request, "bad_request", "Body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

// Absent and mistyped both return nothing, and bad tells them apart. It is set but never cleared
// here, so one flag can collect the result of several calls.
std::optional<std::string> optional_string(const Json& body, const char* key, bool& bad) {
  if (!body.contains(key)) {
    return std::nullopt;
  }
  if (!body[key].is_string()) {
    bad = true;
    return std::nullopt;
  }
  return body[key].get<std::string>();
}

// An AI request body as the client must write it (see ai_body.hpp), of a granted session.
std::optional<AiBody> read_ai_request(ServiceState& state, const Request& request,
                                      std::optional<Reply>& refusal) {
  // The parsed body is dropped: this call is made for its content type and object checks, and
  // read_ai_body then reads the same text again under stricter rules.
  if (!object_body(request, refusal)) {
    return std::nullopt;
  }
  auto ai = read_ai_body(request.body());
  if (!ai) {
    refusal = error_reply(http::status::bad_request, "bad_request", ai.error());
    return std::nullopt;
  }
  // Looks at whether the id exists and not at its finished flag, so a session keeps passing here
  // after finish.
  if (!state.sessions.contains(ai->session_id)) {
    refusal = error_reply(http::status::not_found, "unknown_session", "Unknown dictation session");
    return std::nullopt;
  }
  return std::move(*ai);
}

Json token_answer(ServiceState& state, const std::string& user_id) {
  const auto token =
      state.tokens.issue(user_id, state.now_seconds() + state.config.token_lifetime_seconds);
  return Json{{"accessToken", token}, {"user", state.user}};
}

Reply grant(ServiceState& state, const Request& request, const PathParams& /*params*/,
            const std::optional<std::string>& /*user_id*/) {
  std::optional<Reply> refusal;
  if (!object_body(request, refusal)) {
    return std::move(*refusal);
  }
  // A byte comparison, so "{ }" or a body with members is refused although it is a JSON object.
  if (request.body() != "{}") {
    return error_reply(http::status::bad_request, "bad_request", "The grant body must be {}");
  }
  if (state.user["credit"].get<double>() <= 0) {
    return error_reply(http::status::payment_required, "insufficient_credit", "Out of credit");
  }
  // Counting up before use gives a new id per grant. The stored false means not finished yet;
  // finish turns it to true.
  const std::string id = "dev-session-" + std::to_string(++state.session_serial);
  state.sessions[id] = false;
  // A speech key of this grant's own, valid for its model.
  const std::string model = "dev-realtime";
  const std::string speech_key = "dev-speech-" + random_base64url(18);
  state.speech_keys[speech_key] = model;
  return ok(Json{{"sessionId", id},
                 {"apiKey", speech_key},
                 {"websocketUrl", state.websocket_url()},
                 {"model", model},
                 {"maxSessionSeconds", 3600}});
}

Reply finish(ServiceState& state, const Request& request, const PathParams& params,
             const std::optional<std::string>& /*user_id*/) {
  std::optional<Reply> refusal;
  auto body = object_body(request, refusal);
  if (!body) {
    return std::move(*refusal);
  }
  // The presence test comes first because indexing a non-const body with an absent key would
  // insert a null, which the next test accepts.
  if (!body->contains("audioSeconds") ||
      !((*body)["audioSeconds"].is_number() || (*body)["audioSeconds"].is_null())) {
    return error_reply(http::status::bad_request, "bad_request", "audioSeconds must be a number");
  }
  const auto session = state.sessions.find(params.at("id"));
  // An unknown id and an already finished session get the same 404, so a repeated finish cannot
  // charge twice.
  if (session == state.sessions.end() || session->second) {
    return error_reply(http::status::not_found, "unknown_session", "Unknown dictation session");
  }
  session->second = true;
  const double seconds =
      (*body)["audioSeconds"].is_null() ? 0.0 : (*body)["audioSeconds"].get<double>();
  // One credit is one minute of audio.
  const double charged = std::round(seconds / 60.0 * 10000.0) / 10000.0;
  // The charge is rounded to four decimals: 100 seconds give 1.6667 and a null duration gives 0.
  // The balance stops at zero, so a credit of 1 becomes 0 while the answer still reports 1.6667
  // charged.
  const double credit = std::max(0.0, state.user["credit"].get<double>() - charged);
  state.user["credit"] = credit;
  return ok(Json{{"chargedCredits", charged}, {"credit", credit}, {"reservedCredit", 0.0}});
}

Reply polish(ServiceState& state, const Request& request, const PathParams& /*params*/,
             const std::optional<std::string>& /*user_id*/) {
  std::optional<Reply> refusal;
  auto ai = read_ai_request(state, request, refusal);
  if (!ai) {
    return std::move(*refusal);
  }
  // The shared reader treats text as optional because command uses the same body, so its presence
  // is tested here.
  if (!ai->text) {
    return error_reply(http::status::bad_request, "bad_request", "text is required");
  }
  return ok(Json{{"text", clean_up(*ai->text, ai->terms)}});
}

Reply command(ServiceState& state, const Request& request, const PathParams& /*params*/,
              const std::optional<std::string>& /*user_id*/) {
  std::optional<Reply> refusal;
  auto ai = read_ai_request(state, request, refusal);
  if (!ai) {
    return std::move(*refusal);
  }
  if (!ai->instruction) {
    return error_reply(http::status::bad_request, "bad_request", "instruction is required");
  }
  return ok(Json{{"text", apply_command(*ai->instruction, ai->selection)}});
}

Reply me(ServiceState& state, const Request& /*request*/, const PathParams& /*params*/,
         const std::optional<std::string>& /*user_id*/) {
  return ok(Json{{"user", state.user}});
}

// user_id is dereferenced without a test, which holds because this route is registered with bearer
// true and check_caller then either fills it or refuses.
Reply refresh(ServiceState& state, const Request& request, const PathParams& /*params*/,
              const std::optional<std::string>& user_id) {
  if (!request.body().empty()) {
    return error_reply(http::status::bad_request, "bad_request", "The refresh takes no body");
  }
  // A renewed token replaces the old one: using the old one again is refused.
  const auto authorization = request[http::field::authorization];
  state.tokens.revoke(authorization.substr(std::string_view("Bearer ").size()));
  return ok(token_answer(state, *user_id));
}

Reply exchange_code(ServiceState& state, const Request& request, const PathParams& /*params*/,
                    const std::optional<std::string>& /*user_id*/) {
  if (request.find(http::field::authorization) != request.end()) {
    return error_reply(http::status::bad_request, "bad_request",
                       "The token exchange has no bearer");
  }
  std::optional<Reply> refusal;
  auto body = object_body(request, refusal);
  if (!body) {
    return std::move(*refusal);
  }
  bool bad = false;
  const auto code = optional_string(*body, "code", bad);
  const auto verifier = optional_string(*body, "codeVerifier", bad);
  if (bad || !code || !verifier) {
    return error_reply(http::status::bad_request, "bad_request",
                       "code and codeVerifier are required");
  }
  // The stored value is the challenge, the base64url SHA-256 of the verifier, so the verifier is
  // hashed before comparing. A mismatch leaves before the erase, and the code stays known.
  const auto known = state.codes.find(*code);
  if (known == state.codes.end() || known->second != sha256_base64url(*verifier)) {
    return error_reply(http::status::bad_request, "invalid_grant",
                       "Unknown code or wrong verifier");
  }
  state.codes.erase(known);  // codes are single-use
  return ok(token_answer(state, state.user["userId"].get<std::string>()));
}

// An endpoint's own work on a request that check_caller let through; `user_id` is the caller's
// when the endpoint takes a bearer token.
using Endpoint = Reply (*)(ServiceState& state, const Request& request, const PathParams& params,
                           const std::optional<std::string>& user_id);

// The checks every API request passes first, then `endpoint`, with the state locked throughout.
HttpHandler checked(ServiceState& state, bool bearer, Endpoint endpoint) {
  // The state is captured by reference and must outlive the router's handlers. Endpoints run with
  // the mutex held, so they must not lock it again themselves.
  return [&state, bearer, endpoint](const Request& request, const PathParams& params) -> Reply {
    std::lock_guard lock(state.mutex);
    auto caller = check_caller(state, request, bearer);
    if (caller.refusal) {
      return std::move(*caller.refusal);
    }
    return endpoint(state, request, params, caller.user_id);
  };
}

}  // namespace

// The third argument is the route name under which requests are logged and faults are looked up.
// Just the token exchange passes false for the bearer, as its caller has no token yet.
void register_api_routes(Router& router, ServiceState& state) {
  using V = http::verb;
  router.add(V::post, "/desktop/dictation/sessions", "grant", checked(state, true, grant));
  router.add(V::post, "/desktop/dictation/sessions/{id}/finish", "finish",
             checked(state, true, finish));
  router.add(V::post, "/desktop/dictation/polish", "polish", checked(state, true, polish));
  router.add(V::post, "/desktop/dictation/command", "command", checked(state, true, command));
  router.add(V::get, "/desktop/me", "me", checked(state, true, me));
  router.add(V::post, "/desktop/auth/refresh", "refresh", checked(state, true, refresh));
  router.add(V::post, "/desktop/auth/token", "token", checked(state, false, exchange_code));
}

}  // namespace brisel::devservice
