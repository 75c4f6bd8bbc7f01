/*
 * Launches the default application for a URL through GIO and returns a failure as text.
 */
#include "shell/gtk/url_opener.hpp"

#include <gio/gio.h>

namespace brisel::shell::gtk {

std::expected<void, std::string> open_with_default_handler(std::string_view url) {
  GError* error = nullptr;
  // The C call needs a terminating null, which a string_view does not promise.
  const std::string text(url);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "cannot open the link";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace brisel::shell::gtk
