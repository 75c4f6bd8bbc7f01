#pragma once

#include <map>
#include <string>
#include <string_view>

namespace brisel::devservice::signin {

// The query of a request target as names and values ("+" a space, percent-escapes decoded);
// the last value of a name counts.
std::map<std::string, std::string, std::less<>> query_values(std::string_view target);

// Percent-escapes every byte but the unreserved ones.
std::string url_escape(std::string_view text);

}  // namespace brisel::devservice::signin
