#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisel::auth {

// The parts of a request target that the callback looks at, after reading
// "http://127.0.0.1" + target as an absolute URL the way browsers do: backslashes count as
// slashes, dot segments are resolved (also written as "%2e"), percent-escapes of the path stay
// as written, a user-info part is dropped and the host must be a valid host.
struct LoopbackUrl {
  std::string path;
  std::string query;  // without "?"; empty when absent
};

// None when the text does not parse as a URL (a bad port, a forbidden host character, ...).
std::optional<LoopbackUrl> parse_loopback_target(std::string_view target);

// An application/x-www-form-urlencoded query as name/value pairs in order: pieces split at
// "&", empty ones skipped, each split at its first "=", "+" read as a space, percent-escapes
// decoded, invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query);

// The last value of a name in decoded form pairs.
std::optional<std::string> last_form_value(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name);

// UTF-8 text with every ill-formed sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace brisel::auth
