#pragma once

#include <string_view>

namespace brisel::shell {

// The scheme and origin that serve the program's own pages.
inline constexpr std::string_view page_scheme = "brisel";
inline constexpr std::string_view page_origin = "brisel://localhost";

// Whether a URI is one of the program's own pages: scheme "brisel" and host exactly
// "localhost" (no user, no port), followed by nothing or by a path, query or fragment. Every
// decision about a page's origin (serving, navigation, IPC, events) asks this one function.
[[nodiscard]] bool is_own_page_uri(std::string_view uri);

}  // namespace brisel::shell
