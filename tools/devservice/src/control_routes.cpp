/*
 * Lets a local program steer the service while it runs: one route takes a JSON object naming an
 * action, the other lists the logged requests. Actions edit the shared state that the API routes
 * and the request dispatcher read, such as tokens, codes, the user and planned faults. Apart from
 * refusing connections, they do their work under the state mutex, so the next request sees a
 * change whole.
 */
#include "control_routes.hpp"

namespace brisel::devservice {
namespace {

Reply bad(std::string_view message) {
  return json_reply(http::status::bad_request, Json{{"error", message}}.dump());
}

Reply done(Json body = Json::object()) { return json_reply(http::status::ok, body.dump()); }

// Nothing is returned for a mistyped status, body or location, which fails the action; a mistyped
// contentType, delayMs or times is passed over and keeps the default. Without a status the real
// endpoint still runs and the delay, cut or reset is applied to its answer.
std::optional<Fault> read_fault(const Json& action) {
  Fault fault;
  if (action.contains("status")) {
    if (!action["status"].is_number_unsigned()) {
      return std::nullopt;
    }
    fault.status = action["status"].get<unsigned>();
  }
  if (action.contains("json")) {
    fault.body = action["json"].dump();
  }
  // Read after json, so body wins when both are given; it is sent as raw text, which allows
  // answers that are not JSON.
  if (action.contains("body")) {
    if (!action["body"].is_string()) {
      return std::nullopt;
    }
    fault.body = action["body"].get<std::string>();
  }
  if (action.contains("contentType") && action["contentType"].is_string()) {
    fault.content_type = action["contentType"].get<std::string>();
  }
  if (action.contains("location")) {
    if (!action["location"].is_string()) {
      return std::nullopt;
    }
    fault.location = action["location"].get<std::string>();
  }
  if (action.contains("delayMs") && action["delayMs"].is_number_unsigned()) {
    fault.delay = std::chrono::milliseconds(action["delayMs"].get<std::int64_t>());
  }
  fault.cut_body = action.value("cutBody", false);
  fault.reset = action.value("reset", false);
  if (action.contains("times") && action["times"].is_number_integer()) {
    fault.times = action["times"].get<int>();
  }
  return fault;
}

Reply control(ServiceState& state, const Request& request) {
  const auto action = Json::parse(request.body(), nullptr, false);
  // Broken JSON parses to a discarded value, which is no object, so it ends here too.
  if (!action.is_object() || !action.contains("action") || !action["action"].is_string()) {
    return bad("expected {\"action\": ...}");
  }
  const auto name = action["action"].get<std::string>();
  // A unique_lock because the refuse action has to let go early.
  std::unique_lock lock(state.mutex);
  if (name == "reset") {
    state.reset();
    return done();
  }
  if (name == "fault") {
    auto fault = read_fault(action);
    if (!fault) {
      return bad("malformed fault");
    }
    // Assigning replaces an earlier fault for the same route; without a route it is stored under
    // "*".
    state.faults[action.value("route", std::string("*"))] = std::move(*fault);
    return done();
  }
  if (name == "clearFaults") {
    state.faults.clear();
    return done();
  }
  if (name == "clearRequests") {
    state.requests.clear();
    return done();
  }
  if (name == "issueToken") {
    const auto lifetime = action.value("expiresIn", state.config.token_lifetime_seconds);
    const auto token =
        state.tokens.issue(state.user["userId"].get<std::string>(), state.now_seconds() + lifetime);
    return done(Json{{"accessToken", token}});
  }
  if (name == "replaceToken") {
    // What a refresh by another caller does: the token is refused from now on, and the one
    // that replaces it is answered.
    if (!action.contains("token") || !action["token"].is_string()) {
      return bad("replaceToken needs token");
    }
    // The user is taken from the old token before it is revoked, since the new one is issued to
    // the same user.
    const auto user = state.tokens.verify(action["token"].get<std::string>(), state.now_seconds());
    if (!user) {
      return bad("replaceToken needs a valid token");
    }
    state.tokens.revoke(action["token"].get<std::string>());
    const auto token =
        state.tokens.issue(*user, state.now_seconds() + state.config.token_lifetime_seconds);
    return done(Json{{"accessToken", token}});
  }
  if (name == "addCode") {
    if (!action.contains("code") || !action["code"].is_string() || !action.contains("challenge") ||
        !action["challenge"].is_string()) {
      return bad("addCode needs code and challenge");
    }
    state.codes[action["code"].get<std::string>()] = action["challenge"].get<std::string>();
    return done();
  }
  if (name == "setUser") {
    if (!action.contains("user") || !action["user"].is_object()) {
      return bad("setUser needs a user object");
    }
    // Merges at the top level: {"credit": 0} changes the credit and leaves userId as it was, while
    // a nested value is replaced whole.
    for (const auto& [key, value] : action["user"].items()) {
      state.user[key] = value;
    }
    return done(Json{{"user", state.user}});
  }
  if (name == "refuse") {
    const auto ms = action.value("ms", std::int64_t{1000});
    // The callback is called with the mutex released, so requests that need the state do not wait
    // for it.
    lock.unlock();
    if (state.refuse_connections) {
      state.refuse_connections(std::chrono::milliseconds(ms));
    }
    return done();
  }
  return bad("unknown action");
}

Reply requests(ServiceState& state) {
  std::lock_guard lock(state.mutex);
  Json list = Json::array();
  for (const auto& logged : state.requests) {
    list.push_back(logged_request_json(logged));
  }
  return done(list);
}

}  // namespace

void register_control_routes(Router& router, ServiceState& state) {
  // Both routes carry the same name, by which the dispatcher knows to apply its Host and Origin
  // checks to them.
  router.add(http::verb::post, "/__control", std::string(kControlRoute),
             [&state](const Request& r, const PathParams&) { return control(state, r); });
  router.add(http::verb::get, "/__control/requests", std::string(kControlRoute),
             [&state](const Request&, const PathParams&) { return requests(state); });
}

}  // namespace brisel::devservice
