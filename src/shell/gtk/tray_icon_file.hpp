#pragma once

#include <expected>
#include <string>

namespace brisel::shell::gtk {

// Writes the tray icon (a 44 x 44 black microphone on transparency) as a PNG into `folder`;
// returns the icon's name within that folder.
std::expected<std::string, std::string> write_tray_icon(const std::string& folder);

}  // namespace brisel::shell::gtk
