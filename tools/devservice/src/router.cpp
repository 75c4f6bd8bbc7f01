/*
 * Finds the handler for a request by comparing path segments. Patterns are split once on
 * registration and request paths go through the same splitter, so both sides treat slashes alike.
 * Lookup scans in registration order and the first fit wins, so a fixed path such as
 * "/download/latest.json" has to be added before "/download/{file}", which fits it too. The reply
 * helpers at the end do not touch the table.
 */
#include "router.hpp"

namespace brisel::devservice {
namespace {

// Empty pieces are dropped, so "/a//b/" and "/a/b" both give {"a", "b"}, and "/" gives an empty
// list.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('/', start);
    const auto piece = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (!piece.empty()) {
      segments.emplace_back(piece);
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return segments;
}

// A failed match can leave entries in `params`, so callers pass a fresh map for each route. A bare
// "{}" has no name and is compared literally.
bool match_segments(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
                    PathParams& params) {
  if (pattern.size() != path.size()) {
    return false;
  }
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto& want = pattern[i];
    if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
      params[want.substr(1, want.size() - 2)] = path[i];
    } else if (want != path[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

void Router::add(http::verb method, std::string pattern, std::string name, HttpHandler handler) {
  routes_.push_back({method, split_path(pattern), std::move(name), std::move(handler)});
}

void Router::add_upgrade(std::string pattern, UpgradeHandler handler) {
  upgrades_.push_back({split_path(pattern), std::move(handler)});
}

std::optional<Router::HttpMatch> Router::match(http::verb method, std::string_view path,
                                               bool* path_known) const {
  const auto segments = split_path(path);
  if (path_known != nullptr) {
    *path_known = false;
  }
  for (const auto& route : routes_) {
    PathParams params;
    if (!match_segments(route.segments, segments, params)) {
      continue;
    }
    if (path_known != nullptr) {
      *path_known = true;
    }
    // On a different method the scan goes on, since a later route may share the path. The returned
    // pointers refer into `routes_`, so a later add() can invalidate them.
    if (route.method == method) {
      return HttpMatch{&route.name, &route.handler, std::move(params)};
    }
  }
  return std::nullopt;
}

// Placeholder values are discarded, because an UpgradeHandler receives only the stream and the
// request.
const UpgradeHandler* Router::match_upgrade(std::string_view path) const {
  const auto segments = split_path(path);
  for (const auto& route : upgrades_) {
    PathParams params;
    if (match_segments(route.segments, segments, params)) {
      return &route.handler;
    }
  }
  return nullptr;
}

Response json_response(http::status status, std::string body) {
  Response response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = std::move(body);
  return response;
}

Reply json_reply(http::status status, std::string body) {
  return Reply{json_response(status, std::move(body))};
}

std::string path_of(std::string_view target) {
  return std::string(target.substr(0, target.find('?')));
}

}  // namespace brisel::devservice
