#pragma once

#include <utility>  // before Asio and Beast

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::devservice {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// What a route answers: a response, and how to deliver it (the faults the client must survive).
struct Reply {
  Response response;
  std::chrono::milliseconds delay{0};  // wait this long before answering
  bool cut_body = false;               // announce the whole body, send half, close
  bool reset = false;                  // drop the connection without an answer
};

// The "{name}" segments of a matched path.
using PathParams = std::map<std::string, std::string>;

using HttpHandler = std::function<Reply(const Request&, const PathParams&)>;
// Takes over the connection (for WebSocket endpoints).
using UpgradeHandler =
    std::function<asio::awaitable<void>(beast::tcp_stream stream, Request request)>;

// The table of routes. A pattern is a path whose segments may be "{name}" placeholders, e.g.
// "/desktop/dictation/sessions/{id}/finish". Every HTTP route has a name, by which the
// control endpoint addresses its faults.
class Router {
 public:
  void add(http::verb method, std::string pattern, std::string name, HttpHandler handler);
  void add_upgrade(std::string pattern, UpgradeHandler handler);

  struct HttpMatch {
    const std::string* name;
    const HttpHandler* handler;
    PathParams params;
  };
  // The route for a method and path (without query); none when nothing matches. `path_known`
  // tells a wrong method (405) from an unknown path (404).
  [[nodiscard]] std::optional<HttpMatch> match(http::verb method, std::string_view path,
                                               bool* path_known = nullptr) const;
  [[nodiscard]] const UpgradeHandler* match_upgrade(std::string_view path) const;

 private:
  struct Route {
    http::verb method;
    std::vector<std::string> segments;
    std::string name;
    HttpHandler handler;
  };
  struct UpgradeRoute {
    std::vector<std::string> segments;
    UpgradeHandler handler;
  };
  std::vector<Route> routes_;
  std::vector<UpgradeRoute> upgrades_;
};

// Helpers for building answers.
Response json_response(http::status status, std::string body);
Reply json_reply(http::status status, std::string body);
std::string path_of(std::string_view target);  // the target without its query

}  // namespace brisel::devservice
