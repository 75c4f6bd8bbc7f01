#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brisel::shell::gtk {

// Opens a URL with the desktop's default handler for its scheme (GIO's choice, from the
// desktop entries and mimeapps.list of the XDG data and config folders). The error is GIO's
// text.
std::expected<void, std::string> open_with_default_handler(std::string_view url);

}  // namespace brisel::shell::gtk
