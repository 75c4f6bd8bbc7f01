// The update feed and package as a module of the development service. GET
// /download/latest.json answers the feed and GET /download/{file} the package, both as the
// tests set them: the tests sign their packages with a key pair of their own, so the service
// only serves bytes. POST /__control/update sets them (see the README).
#include <memory>
#include <mutex>
#include <optional>

#include "control_routes.hpp"
#include "router.hpp"
#include "service_state.hpp"

namespace brisel::devservice::update {
namespace {

struct Published {
  std::mutex mutex;
  std::optional<std::string> feed;  // none: the feed answers 404
  unsigned feed_status = 200;
  std::string package;
  unsigned package_status = 200;
  bool cut_package = false;  // announce the whole package, send half
};

Reply bytes_reply(unsigned status, std::string body, const char* content_type) {
  Response response{static_cast<http::status>(status), 11};
  response.set(http::field::content_type, content_type);
  response.body() = std::move(body);
  response.prepare_payload();
  return Reply{std::move(response)};
}

Reply feed(Published& published) {
  std::lock_guard lock(published.mutex);
  if (!published.feed) return json_reply(http::status::not_found, R"({"error":"no feed"})");
  return bytes_reply(published.feed_status, *published.feed, "application/json");
}

Reply package(Published& published) {
  std::lock_guard lock(published.mutex);
  if (published.package_status != 200) {
    return bytes_reply(published.package_status, "no package", "text/plain");
  }
  Reply reply = bytes_reply(200, published.package, "application/octet-stream");
  reply.cut_body = published.cut_package;
  return reply;
}

bool read_base64(const std::string& text, std::string& bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto value = kAlphabet.find(c);
    if (value == std::string_view::npos) return false;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return true;
}

// Members, all optional: "feed" (the feed's text, or null for a 404), "feedStatus",
// "package" (standard base64), "packageStatus", "cutPackage".
Reply publish(Published& published, const Request& request) {
  const auto body = Json::parse(request.body(), nullptr, false);
  const auto refuse = [](const char* why) {
    return json_reply(http::status::bad_request, Json{{"error", why}}.dump());
  };
  if (!body.is_object()) return refuse("expected a JSON object");
  std::lock_guard lock(published.mutex);
  if (body.contains("feed")) {
    if (body["feed"].is_null()) {
      published.feed.reset();
    } else if (body["feed"].is_string()) {
      published.feed = body["feed"].get<std::string>();
    } else {
      return refuse("feed must be a string or null");
    }
  }
  if (body.contains("package")) {
    std::string bytes;
    if (!body["package"].is_string() || !read_base64(body["package"].get<std::string>(), bytes)) {
      return refuse("package must be base64");
    }
    published.package = std::move(bytes);
  }
  published.feed_status = body.value("feedStatus", 200u);
  published.package_status = body.value("packageStatus", 200u);
  published.cut_package = body.value("cutPackage", false);
  return json_reply(http::status::ok, "{}");
}

}  // namespace

void register_routes(Router& router, ServiceState& /*state*/) {
  auto published = std::make_shared<Published>();
  router.add(http::verb::get, "/download/latest.json", "updateFeed",
             [published](const Request&, const PathParams&) { return feed(*published); });
  router.add(http::verb::get, "/download/{file}", "updatePackage",
             [published](const Request&, const PathParams&) { return package(*published); });
  router.add(http::verb::post, "/__control/update", std::string(kControlRoute),
             [published](const Request& request, const PathParams&) {
               return publish(*published, request);
             });
}

}  // namespace brisel::devservice::update
