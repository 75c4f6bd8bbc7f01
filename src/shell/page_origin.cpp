#include "shell/page_origin.hpp"

namespace brisel::shell {

bool is_own_page_uri(std::string_view uri) {
  if (!uri.starts_with(page_origin)) return false;
  const std::string_view rest = uri.substr(page_origin.size());
  // "brisel://localhost.example", "brisel://localhost:80" and "brisel://localhost@x" name
  // another authority; only the end of the URI or a path, query or fragment may follow.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace brisel::shell
